#pragma once
// A serial port: raw 8N1, any rate (rates without a B constant through termios2), opened without
// becoming the controlling terminal and held exclusively through a lock.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/devicelink.h"
#include "platform/export.h"

namespace plat {

// Results of SerialPort::Open.
constexpr int kSerialOk = 0;
constexpr int kSerialFailed = 1;
constexpr int kSerialNotFound = 2;
constexpr int kSerialAccessDenied = 5;  // held by another opener, or no permission

class PLATFORM_API SerialPort final : public DeviceLink {
public:
    SerialPort();
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens a device path at baud; one of the kSerial* results.
    int Open(const std::string& device, uint32_t baud);
    // Opens COMn through the COM-port layer.
    int OpenCom(unsigned comNumber, uint32_t baud);
    void Close();
    bool IsOpen() const;

    bool SetBaudRate(uint32_t baud) override;
    uint32_t BaudRate() const override;

    // Writes every byte unless timeoutMs passes first; returns the count written.
    size_t Write(const uint8_t* data, size_t size, uint32_t timeoutMs) override;
    // Waits at most timeoutMs for data, then returns what is there (up to size): 0 on time-out,
    // -1 when the port is gone.
    long Read(uint8_t* data, size_t size, uint32_t timeoutMs) override;
    // Drops unread input and unsent output.
    void Purge() override;
    // Waits until the output has left the port.
    bool Drain() override;
    // True once a read has found the port hung up or gone.
    bool Gone() const override { return gone_; }
    unsigned Capabilities() const override { return kLinkDrains | kLinkHangUp; }

private:
    long Hung();

    int fd_ = -1;
    uint32_t baud_ = 0;
    bool gone_ = false;
};

}  // namespace plat
