#include "engine/protocol/ptluart.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/serialport.h"

namespace {

// The port number of "\\.\COMn" or "COMn"; 0 when the name is not of that form.
unsigned ComNumber(const char* name) {
    if (name == nullptr) return 0;
    const char* p = std::strstr(name, "COM");
    if (p == nullptr) return 0;
    p += 3;
    unsigned n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + static_cast<unsigned>(*p - '0');
        if (n > 65535) return 0;
    }
    return *p == '\0' ? n : 0;
}

}  // namespace

CPtlUart::CPtlUart() = default;

CPtlUart::~CPtlUart() = default;  // the port closes itself

int CPtlUart::PortOpen(const char* name, unsigned int baud) {
    const unsigned com = ComNumber(name);
    if (com == 0 || baud == 0) return 0;
    int result = plat::kSerialFailed;
    port_ = plat::OpenComLink(com, baud, &result);
    return result == plat::kSerialOk ? 1 : 0;
}

int CPtlUart::PortIsOpen() { return port_ ? 1 : 0; }

int CPtlUart::PortClose() {
    port_.reset();
    return 1;
}

int CPtlUart::Uart_Write(unsigned char* buf, unsigned int length, unsigned long* written) {
    if (written) *written = 0;
    if (!port_ || (buf == nullptr && length > 0)) return 0;
    // Ten bits a byte at the port's rate, with room to spare.
    const uint64_t lineMs = uint64_t {length} * 10000 / (port_->BaudRate() ? port_->BaudRate() : 1);
    const size_t sent = port_->Write(buf, length, static_cast<uint32_t>(1000 + 2 * lineMs));
    if (written) *written = sent;
    return sent == length ? 1 : 0;
}

int CPtlUart::Uart_Read(unsigned char* buf, unsigned int length, unsigned long* got, unsigned int timeout) {
    if (got) *got = 0;
    if (!port_ || (buf == nullptr && length > 0)) return 0;
    const uint32_t start = plat::TimeGetTime();
    uint32_t slept = 0;  // empty waits, so that a stopped clock still ends the wait
    unsigned int have = 0;
    while (have < length) {
        const uint32_t elapsed = std::max(plat::TimeGetTime() - start, slept);
        if (elapsed >= timeout) break;
        const uint32_t slice = std::min<uint32_t>(timeout - elapsed, 10);
        const long n = port_->Read(buf + have, length - have, slice);
        if (n < 0) break;
        if (n == 0) slept += slice;
        have += static_cast<unsigned int>(n);
    }
    if (got) *got = have;
    return have == length ? 1 : 0;
}
