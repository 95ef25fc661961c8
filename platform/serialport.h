#pragma once
// A serial port: raw 8N1, any rate (rates without a B constant through termios2), opened without
// becoming the controlling terminal and held exclusively through a lock.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/export.h"

namespace plat {

// Results of SerialPort::Open.
constexpr int kSerialOk = 0;
constexpr int kSerialFailed = 1;
constexpr int kSerialNotFound = 2;
constexpr int kSerialAccessDenied = 5;  // held by another opener, or no permission

class PLATFORM_API SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens a device path at baud; one of the kSerial* results.
    int Open(const std::string& device, uint32_t baud);
    // Opens COMn through the COM-port layer.
    int OpenCom(unsigned comNumber, uint32_t baud);
    void Close();
    bool IsOpen() const;

    bool SetBaudRate(uint32_t baud);
    uint32_t BaudRate() const;

    // Writes every byte unless timeoutMs passes first; returns the count written.
    size_t Write(const uint8_t* data, size_t size, uint32_t timeoutMs);
    // Waits at most timeoutMs for data, then returns what is there (up to size): 0 on time-out,
    // -1 when the port is gone.
    long Read(uint8_t* data, size_t size, uint32_t timeoutMs);
    // Drops unread input and unsent output.
    void Purge();
    // Waits until the output has left the port.
    bool Drain();

private:
    int fd_ = -1;
    uint32_t baud_ = 0;
};

}  // namespace plat
