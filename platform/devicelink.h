#pragma once
// The device link: the byte pipe the protocol objects (the boot-loader object, the UART test
// family, the raw port) talk to. A serial port is one implementation; tests put others under a
// COM number.
//
// Test seam. A test registers a factory for COMn; while it stays registered, every open of COMn
// through OpenComLink gets its link from the factory instead of a serial port, and
// EnumerateComPorts lists COMn with the given description. Nothing registers in production, so
// there every open goes to the COM-port layer unchanged. Usage:
//
//     devsim::LinkedDevice device;           // the simulated boot loader, in process
//     ASSERT_EQ(device.Start(), "");         // registers itself under device.ComNumber()
//     CPtlFbt fbt;
//     fbt.FBT_OpenPort(device.ComNumber(), 115200);  // talks to it, on the platform's clock
//
// or, for a link of a test's own:
//
//     plat::ScopedComLink reg(7, "Test link", [&](uint32_t baud, int* result) { ... });

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/export.h"

namespace plat {

// Capability flags of a link.
constexpr unsigned kLinkDrains = 1u;       // Drain waits until the output has left
constexpr unsigned kLinkHangUp = 2u;       // Read reports a far end that has gone (-1)
constexpr unsigned kLinkVirtualTime = 4u;  // every wait runs on the platform clock seam

class PLATFORM_API DeviceLink {
public:
    virtual ~DeviceLink();

    // Writes every byte unless timeoutMs passes first; returns the count written.
    virtual size_t Write(const uint8_t* data, size_t size, uint32_t timeoutMs) = 0;
    // Waits at most timeoutMs for data, then returns what is there (up to size): 0 on time-out,
    // -1 when the link is gone.
    virtual long Read(uint8_t* data, size_t size, uint32_t timeoutMs) = 0;
    virtual bool SetBaudRate(uint32_t baud) = 0;
    virtual uint32_t BaudRate() const = 0;
    // Waits (bounded) until the output has left; false when it did not.
    virtual bool Drain() = 0;
    // Drops unread input and unsent output.
    virtual void Purge() = 0;
    // True once the far end or the port has gone for good.
    virtual bool Gone() const = 0;
    virtual unsigned Capabilities() const = 0;
};

// Makes the link of a registered COM number at baud; on failure returns null with *result one
// of the kSerial* results of platform/serialport.h (kSerialAccessDenied while another link of
// the same device is open).
using LinkFactory = std::function<std::unique_ptr<DeviceLink>(uint32_t baud, int* result)>;

// False when the number is outside 1..kMaxComNumber, the factory is empty or the number is taken.
PLATFORM_API bool RegisterLinkFactory(unsigned comNumber, const std::string& description, LinkFactory factory);
PLATFORM_API void UnregisterLinkFactory(unsigned comNumber);
PLATFORM_API bool LinkFactoryRegistered(unsigned comNumber);
// The registered numbers, each with its description, by number (for the port list).
PLATFORM_API std::vector<std::pair<unsigned, std::string>> RegisteredLinkFactories();

// Opens COMn: the registered factory's link, else a serial port through the COM-port layer.
// *result receives a kSerial* result; null unless it is kSerialOk.
PLATFORM_API std::unique_ptr<DeviceLink> OpenComLink(unsigned comNumber, uint32_t baud, int* result);

// Registration for as long as the object lives.
class PLATFORM_API ScopedComLink {
public:
    ScopedComLink(unsigned comNumber, const std::string& description, LinkFactory factory);
    ~ScopedComLink();
    ScopedComLink(const ScopedComLink&) = delete;
    ScopedComLink& operator=(const ScopedComLink&) = delete;
    bool Registered() const { return registered_; }

private:
    unsigned comNumber_;
    bool registered_;
};

}  // namespace plat
