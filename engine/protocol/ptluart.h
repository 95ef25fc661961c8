#pragma once
// A raw serial port named "\\.\COMn" (or the link a test registered for COMn). Every result is
// nonzero on success.

#include <memory>

#include "engine/protocol/export.h"

namespace plat {
class DeviceLink;
}

class TOLVANE_API CPtlUart {
public:
    CPtlUart();
    ~CPtlUart();  // closes an open port
    CPtlUart(const CPtlUart&) = delete;
    CPtlUart& operator=(const CPtlUart&) = delete;

    // name "\\.\COMn" or "COMn"; 8N1 raw at baud.
    int PortOpen(const char* name, unsigned int baud);
    int PortIsOpen();
    int PortClose();
    // Writes length bytes; written receives the count sent.
    int Uart_Write(unsigned char* buf, unsigned int length, unsigned long* written);
    // Reads until length bytes have come or timeout milliseconds have passed; got receives the
    // count; nonzero when all length bytes came.
    int Uart_Read(unsigned char* buf, unsigned int length, unsigned long* got, unsigned int timeout);

private:
    std::unique_ptr<plat::DeviceLink> port_;
};
