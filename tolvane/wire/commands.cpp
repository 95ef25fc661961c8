/*
 * Computes how long a host waits for a reply and gives readable names for the link's commands and
 * statuses, for use in messages. Neither function keeps any state.
 */
#include "tolvane/wire/commands.h"

#include "tolvane/wire/frame.h"

namespace wire {

uint32_t ReplyDeadlineMs(size_t requestBytes, size_t replyBytes, uint32_t workMs, uint32_t baud) {
    // The line time counts both payloads plus two frames' overhead and is doubled for slack; the
    // turnaround of kTurnaroundMs (200) and the device's work are added on top, so an erase of 16
    // sectors adds 960 ms.
    return kTurnaroundMs + 2 * LineTimeMs(requestBytes + replyBytes + 2 * kOverhead, baud) + workMs;
}

const char* CommandName(uint8_t command) {
    // Masking with 0x7F ignores the top bit, so 0x92 is named "erase flash"; values outside the
    // enum fall through to "unknown".
    switch (static_cast<Command>(command & 0x7F)) {
    case Command::Connect: return "connect";
    case Command::BootVersion: return "boot version";
    case Command::ReadRegs: return "read registers";
    case Command::WriteRegs: return "write registers";
    case Command::FlashId: return "flash id";
    case Command::ProtectInfo: return "protect info";
    case Command::SetFlashSel: return "set flash select";
    case Command::GetFlashSel: return "get flash select";
    case Command::RequestState: return "request state";
    case Command::ReadFlash: return "read flash";
    case Command::WriteFlash: return "write flash";
    case Command::EraseFlash: return "erase flash";
    case Command::FlashCrc: return "flash crc";
    case Command::FlashCopy: return "flash copy";
    case Command::ReadOtp: return "read otp";
    case Command::WriteOtp: return "write otp";
    case Command::EraseOtp: return "erase otp";
    case Command::ReadKey: return "read key";
    case Command::WriteKey: return "write key";
    case Command::UniqueId: return "unique id";
    case Command::BindFlash: return "bind flash";
    case Command::CoreType: return "core type";
    case Command::LoadFileType: return "load file type";
    case Command::CheckSram: return "check sram";
    case Command::Recovery: return "recovery";
    case Command::SoftReset: return "soft reset";
    case Command::SetBaud: return "set baud";
    case Command::BaudConfirm: return "baud confirm";
    case Command::Test: return "test";
    }
    return "unknown";
}

const char* StatusText(uint8_t status) {
    // Values outside the enum give "unknown status".
    switch (static_cast<Status>(status)) {
    case Status::Ok: return "ok";
    case Status::Failed: return "could not do it";
    case Status::BadArgument: return "bad argument";
    case Status::EraseRefused: return "erase refused";
    case Status::NotSupported: return "not supported";
    case Status::NotConnected: return "not connected";
    case Status::Damaged: return "damaged frame";
    case Status::UnknownCommand: return "unknown command";
    case Status::NotFound: return "not found";
    case Status::BadRate: return "bad rate";
    }
    return "unknown status";
}

}  // namespace wire
