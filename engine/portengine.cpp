/*
 * Wraps a heap-held CPtlUart, turning its nonzero-on-success results into 0 for success and 1 for
 * failure. EnterDfu writes a fixed 13-byte frame and waits up to 100 ms for a 4-byte answer.
 */
#include "engine/portengine.h"

#include <array>
#include <cstdio>

#include "engine/protocol/tolvane.h"

namespace {

// The direct port frame that sends a device in application mode to its boot loader, and its
// answer.
constexpr std::array<unsigned char, 13> kDfuFrame = {0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0x00,
                                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
constexpr std::array<unsigned char, 4> kDfuReply = {'O', 'K', 0x0A, 0x0D};
constexpr unsigned kDfuReplyTimeoutMs = 100;

// The port object's results are nonzero on success.
int Status(int result) { return result != 0 ? 0 : 1; }

}  // namespace

CPortEngine::CPortEngine() : m_uart(new CPtlUart()) {}

CPortEngine::~CPortEngine() { delete m_uart; }

int CPortEngine::OpenPort(int port, unsigned int baud) {
    // Zero and negative port numbers fail without reaching the port object.
    if (port <= 0) return 1;
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", port);
    return Status(m_uart->PortOpen(name, baud));
}

int CPortEngine::PortIsOpen() { return Status(m_uart->PortIsOpen()); }

int CPortEngine::ClosePort() { return Status(m_uart->PortClose()); }

int CPortEngine::Write(unsigned char* buf, unsigned int length, unsigned long* written) {
    return Status(m_uart->Uart_Write(buf, length, written));
}

int CPortEngine::Read(unsigned char* buf, unsigned int length, unsigned long* got, unsigned int timeout) {
    return Status(m_uart->Uart_Read(buf, length, got, timeout));
}

int CPortEngine::EnterDfu() {
    // The frame is copied into a local array because Uart_Write takes a non-const buffer.
    std::array<unsigned char, kDfuFrame.size()> frame = kDfuFrame;
    unsigned long written = 0;
    if (m_uart->Uart_Write(frame.data(), static_cast<unsigned>(frame.size()), &written) == 0) return 1;
    std::array<unsigned char, kDfuReply.size()> reply{};
    unsigned long got = 0;
    if (m_uart->Uart_Read(reply.data(), static_cast<unsigned>(reply.size()), &got, kDfuReplyTimeoutMs) == 0) return 1;
    // A short read, or four bytes other than the expected answer, gives 1.
    return got == reply.size() && reply == kDfuReply ? 0 : 1;
}
