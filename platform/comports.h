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
// The present ports: links by number, then the other devices by number.
PLATFORM_API std::vector<ComPortInfo> EnumerateComPorts();
PLATFORM_API std::optional<std::string> ComDevicePath(unsigned number);

// Links COMn to device, with the description kept in "comN.name" beside the link (used by the
// simulated device for its pseudo-terminal).
PLATFORM_API bool RegisterComLink(unsigned number, const std::string& device, const std::string& description);
PLATFORM_API bool UnregisterComLink(unsigned number);

}  // namespace plat
