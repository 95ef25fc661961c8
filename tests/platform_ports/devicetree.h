#pragma once
// A small device tree in the test folder: device nodes as plain files and the sysfs entries the
// COM-port layer reads; the layer is pointed at it for the fixture's lifetime.

#include <string>

namespace porttest {

class DeviceTree {
public:
    DeviceTree();
    ~DeviceTree();
    DeviceTree(const DeviceTree&) = delete;
    DeviceTree& operator=(const DeviceTree&) = delete;

    std::string Dev(const std::string& name) const;
    // A device node /dev/<name>.
    void AddNode(const std::string& name) const;
    void RemoveNode(const std::string& name) const;
    // A ttyS port whose serial core reports type (0 for a placeholder).
    void AddUart(const std::string& name, int type) const;
    // A USB serial device with the given manufacturer and product strings (empty: no file).
    void AddUsb(const std::string& name, const std::string& maker, const std::string& product) const;

private:
    std::string dev_;
    std::string sys_;
};

// A file in the test folder a link can lead to.
std::string MakeTarget(const std::string& name);
// The port number the station reads from a friendly name: the digits after the first "(COM".
int StationPortNumber(const std::string& friendlyName);

}  // namespace porttest
