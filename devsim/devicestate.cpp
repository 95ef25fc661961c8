/*
 * DeviceState holds what a simulated device keeps, whatever transport reaches it: the options, a
 * flash model, the boot loader and the operation log, all behind one mutex. The constructor makes
 * an unopened FlashModel. OpenState checks the options, opens the flash and only then builds the
 * BootLoader over it. Until that happens, the key and flash-select accessors read `options_`, and
 * the others return empty values. QueueFlashWork and StateReply connect accepted requests to a
 * FlashSchedule, and tell a client how long a pending reply is expected to take.
 */
#include "devsim/devicestate.h"

#include <algorithm>

#include "devsim/bootloader.h"
#include "devsim/flashmodel.h"
#include "devsim/flashschedule.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/payload.h"

namespace devsim {

DeviceState::DeviceState(DeviceOptions options)
    : options_(std::move(options)), flash_(std::make_unique<FlashModel>()) {}

DeviceState::~DeviceState() = default;

std::string DeviceState::OpenState() {
    // The options are checked before the lock is taken, so a refusal leaves the flash and boot
    // loader untouched.
    std::string why = CheckOptions(options_);
    if (!why.empty()) return why;
    std::lock_guard<std::mutex> lock(mutex_);
    // The flash must open first, because the BootLoader is built holding a reference to `*flash_`.
    why = flash_->Open(options_.flashFile, options_.flashSize);
    if (!why.empty()) return why;
    // A later successful OpenState replaces any earlier BootLoader. `options_` is passed in, so
    // keys set before opening reach it through `options_.keys`.
    boot_ = std::make_unique<BootLoader>(options_, *flash_, log_);
    return {};
}

void DeviceState::CloseState() {
    std::lock_guard<std::mutex> lock(mutex_);
    // `boot_` is kept, so Connected, Key and the other accessors still answer through it after
    // closing. FlashDump and ReadFlash return empty because the flash is unmapped.
    flash_->Close();
}

BootReply DeviceState::BufferFull(const wire::Frame& request) {
    static const std::string kWhy = "receive buffer full";
    BootReply reply;
    reply.frame = wire::ReplyTo(request, static_cast<uint8_t>(wire::Status::Failed));
    reply.frame.payload.assign(kWhy.begin(), kWhy.end());
    // The refusal is logged as a WriteFlash operation with zero numeric fields, carrying the reply
    // status and the reason text.
    log_.Add(OpRecord {OpKind::WriteFlash, 0, 0, 0, reply.frame.status, kWhy});
    return reply;
}

uint64_t DeviceState::QueueFlashWork(FlashSchedule& schedule, const wire::Frame& request, uint64_t at) const {
    // Erases and writes go to QueueRequest, which returns a write's program job id. It returns 0
    // for an erase, which is queued but not waited on, and for every other command.
    if (request.command != static_cast<uint8_t>(wire::Command::FlashCopy)) return schedule.QueueRequest(request, at);
    wire::PayloadReader in(request.payload);
    const uint32_t destination = in.U32();
    // The copy payload is three U32 values: destination, a skipped middle field, then length.
    in.U32();
    const uint32_t length = in.U32();
    // The copy is queued as a single program-kind job over the destination range, so its reply
    // waits for it and later overlapping jobs cannot pass it.
    return schedule.QueueWork(destination, length, CopyMicros(schedule, destination, length), at);
}

bool DeviceState::IsStateQuery(const wire::Frame& request) {
    return request.command == static_cast<uint8_t>(wire::Command::RequestState);
}

BootReply DeviceState::StateReply(const wire::Frame& query,
                                  const std::function<std::optional<uint64_t>(uint8_t sequence)>& dueIn) const {
    wire::PayloadReader in(query.payload);
    const uint8_t sequence = in.U8();
    BootReply reply;
    bool connected = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock covers only this read, so the `dueIn` callback below never runs while `mutex_`
        // is held.
        connected = boot_ && boot_->Connected();
    }
    // The query's payload must be exactly the sequence byte. With trailing bytes it is answered
    // BadArgument with an empty payload.
    reply.frame = wire::ReplyTo(query, static_cast<uint8_t>(in.Done() ? wire::Status::Ok : wire::Status::BadArgument));
    if (!in.Done()) return reply;
    const std::optional<uint64_t> due = dueIn(sequence);
    // Microseconds are rounded up to whole milliseconds and clamped to 32 bits. For example, 1500
    // µs gives (1500+999)/1000 = 2 ms, 1000 µs gives 1 ms, and no pending reply gives 0.
    const uint64_t ms = std::min<uint64_t>((due.value_or(0) + 999) / 1000, UINT32_MAX);
    wire::PayloadWriter w;
    // The reply payload is 6 bytes: a pending flag, a connected flag and the milliseconds as a
    // U32.
    w.U8(due ? 1 : 0).U8(connected ? 1 : 0).U32(static_cast<uint32_t>(ms));
    reply.frame.payload = w.Take();
    return reply;
}

uint64_t DeviceState::CopyMicros(const FlashSchedule& schedule, uint32_t destination, uint32_t length) const {
    std::vector<uint8_t> copied(length);
    std::lock_guard<std::mutex> lock(mutex_);
    // A range outside the flash, or a closed flash, prices the work at 0 µs.
    if (!flash_->Read(destination, copied.data(), length)) return 0;
    // Erase steps plus one page program for each 256-byte page of the bytes read that is not all
    // 0xFF.
    return schedule.EraseMicros(destination, length) + schedule.ProgramMicros(destination, copied.data(), length);
}

std::vector<uint8_t> DeviceState::FlashDump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_->Dump();
}

std::vector<uint8_t> DeviceState::ReadFlash(uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> out(length);
    // Out of range or closed flash gives an empty vector rather than zeros.
    if (!flash_->Read(address, out.data(), length)) out.clear();
    return out;
}

bool DeviceState::LoadFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Sizes beyond 32 bits are refused before the narrowing cast, so the length cannot wrap
    // around.
    if (bytes.size() > UINT32_MAX) return false;
    return flash_->Overwrite(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::optional<std::vector<uint8_t>> DeviceState::Key(uint16_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys come from `options_` before the boot loader exists and from the boot loader afterwards,
    // and SetKey writes to the same source.
    const auto& keys = boot_ ? boot_->Keys() : options_.keys;
    auto it = keys.find(id);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

void DeviceState::SetKey(uint16_t id, std::vector<uint8_t> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (boot_)
        boot_->SetKey(id, std::move(value));
    else
        options_.keys[id] = std::move(value);
}

std::vector<uint8_t> DeviceState::Otp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ ? boot_->Otp() : std::vector<uint8_t>{};
}

uint8_t DeviceState::FlashSelect() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ ? boot_->FlashSelect() : options_.flashSelect;
}

std::vector<std::vector<uint8_t>> DeviceState::Bindings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ ? boot_->Bindings() : std::vector<std::vector<uint8_t>>{};
}

bool DeviceState::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ && boot_->Connected();
}

}  // namespace devsim
