#pragma once
// COM-port numbers on Linux: a link comN in the ports folder names the device of COMn; other
// serial devices get numbers by a fixed rule (ttyS<k> COM<k+1>, ttyUSB<k> COM<k+33>,
// ttyACM<k> COM<k+65>). Friendly names take the Windows form "<description> (COMn)".

#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace plat {

struct ComPortInfo {
    unsigned number = 0;
    std::string device;        // the device path the number leads to
    std::string description;
    std::string friendlyName;  // "<description> (COMn)"
};

// STATION_PORTS_DIR, else the program folder's "ports".
PLATFORM_API std::string PortsDir();
// The present ports: links by number, then the other devices by number. A link wins over the
// rule when both give one number, and a device a link names gets no second number by the rule.
// Links that lead nowhere and ttyS ports without a UART behind them are left out. Descriptions
// are one line of at most 200 bytes and never hold "(COM", so the friendly name always ends in
// the port's own "(COMn)".
PLATFORM_API std::vector<ComPortInfo> EnumerateComPorts();
PLATFORM_API std::optional<std::string> ComDevicePath(unsigned number);

// Links COMn to device, with the description kept in "comN.name" beside the link (used by the
// simulated device for its pseudo-terminal). Both are replaced atomically; an empty description
// removes the name file. Numbers run from 1 to kMaxComNumber.
constexpr unsigned kMaxComNumber = 9999;
PLATFORM_API bool RegisterComLink(unsigned number, const std::string& device, const std::string& description);
// True when no link for COMn remains.
PLATFORM_API bool UnregisterComLink(unsigned number);

// Where devices and their sysfs entries are looked up: "/dev" and "/sys" unless set here (tests
// build small trees of their own); empty texts restore the real ones.
PLATFORM_API void SetDeviceRoots(const std::string& devDir, const std::string& sysDir);
PLATFORM_API std::string DeviceRoot();

}  // namespace plat
