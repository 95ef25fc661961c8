/*
 * Builds a throwaway device tree under the test folder: device nodes are empty files under dev_,
 * and sysfs-style entries go under sys_. The constructor creates both roots and points the
 * COM-port layer at them through plat::SetDeviceRoots. The destructor resets those roots to empty
 * strings, so the tree must live as long as any port lookup that should see it. AddUart and AddUsb
 * both start with AddNode and then add the sysfs entries for their kind of port.
 */
#include "tests/platform_ports/devicetree.h"

#include <cstdlib>
#include <filesystem>

#include "platform/comports.h"
#include "tests/support/testfolder.h"

namespace fs = std::filesystem;

namespace porttest {

DeviceTree::DeviceTree() : dev_(testsupport::InTest("tree/dev")), sys_(testsupport::InTest("tree/sys")) {
    fs::create_directories(dev_);
    fs::create_directories(sys_ + "/class/tty");
    plat::SetDeviceRoots(dev_, sys_);
}

DeviceTree::~DeviceTree() { plat::SetDeviceRoots("", ""); }

std::string DeviceTree::Dev(const std::string& name) const { return dev_ + "/" + name; }

void DeviceTree::AddNode(const std::string& name) const { testsupport::WriteText(Dev(name), ""); }

void DeviceTree::RemoveNode(const std::string& name) const { fs::remove(Dev(name)); }

void DeviceTree::AddUart(const std::string& name, int type) const {
    AddNode(name);
    testsupport::WriteText(sys_ + "/class/tty/" + name + "/type", std::to_string(type) + "\n");
}

void DeviceTree::AddUsb(const std::string& name, const std::string& maker, const std::string& product) const {
    AddNode(name);
    // Example: name ttyUSB0 gives devices/usb1/1-ttyUSB0, which holds the optional manufacturer
    // and product files. The interface folder 1-1:1.0/ttyUSB0 sits below it, and
    // class/tty/ttyUSB0/device is a symlink to that interface folder.
    const std::string usbDevice = sys_ + "/devices/usb1/1-" + name;
    const std::string port = usbDevice + "/1-1:1.0/" + name;
    fs::create_directories(port);
    if (!maker.empty()) testsupport::WriteText(usbDevice + "/manufacturer", maker + "\n");
    if (!product.empty()) testsupport::WriteText(usbDevice + "/product", product + "\n");
    fs::create_directories(sys_ + "/class/tty/" + name);
    fs::create_directory_symlink(port, sys_ + "/class/tty/" + name + "/device");
}

std::string MakeTarget(const std::string& name) {
    const std::string path = testsupport::InTest("targets/" + name);
    testsupport::WriteText(path, "");
    return path;
}

// Gives -1 when no "(COM" appears. Otherwise atoi reads the digits that follow, so "Port (COM12)"
// gives 12, and "(COMx)" gives 0 because atoi stops at the first non-digit.
int StationPortNumber(const std::string& friendlyName) {
    size_t at = friendlyName.find("(COM");
    if (at == std::string::npos) return -1;
    return std::atoi(friendlyName.c_str() + at + 4);
}

}  // namespace porttest
