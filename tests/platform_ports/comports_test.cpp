/*
 * Tests how serial ports get COM numbers and names: links in the ports folder keep their own
 * numbers, nodes in the fake device tree get numbers by rule, links are listed before rule
 * devices, and descriptions are cleaned into "Description (COMn)" names. It also covers
 * registering, unregistering, links whose owner is gone, and where the ports folder lives.
 */
#include "platform/comports.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/programdir.h"
#include "tests/platform_ports/devicetree.h"
#include "tests/support/testfolder.h"

namespace fs = std::filesystem;

namespace {

class ComPortsTest : public testing::Test {
protected:
    // Keeps listing order, so comparing its result checks how EnumerateComPorts sorts.
    static std::vector<unsigned> Numbers(const std::vector<plat::ComPortInfo>& ports) {
        std::vector<unsigned> out;
        for (const auto& p : ports) out.push_back(p.number);
        return out;
    }

    // Returns a pointer into ports, valid only while that vector lives, or null when no entry has
    // the number.
    static const plat::ComPortInfo* Find(const std::vector<plat::ComPortInfo>& ports, unsigned number) {
        for (const auto& p : ports) {
            if (p.number == number) return &p;
        }
        return nullptr;
    }

    // Resolves symlinks to match the resolved device paths the listing reports; fs::canonical
    // throws if the path does not exist.
    static std::string Canonical(const std::string& path) { return fs::canonical(path).string(); }

    std::string Ports(const std::string& name) const { return plat::PortsDir() + "/" + name; }

    porttest::DeviceTree tree;
};

// The first check needs STATION_PORTS_DIR set for the test run; once it is unset, the folder is
// ports under the program folder.
TEST_F(ComPortsTest, PortsFolderFollowsTheEnvironmentElseTheProgramFolder) {
    EXPECT_EQ(plat::PortsDir(), std::getenv("STATION_PORTS_DIR"));
    ::unsetenv("STATION_PORTS_DIR");
    EXPECT_EQ(plat::PortsDir(), plat::ProgramDir() + "/ports");
}

TEST_F(ComPortsTest, ListsLinksByNumberThenRuleDevicesByNumber) {
    tree.AddUsb("ttyUSB0", "", "");
    tree.AddNode("ttyACM1");
    tree.AddUart("ttyS0", 4);
    tree.AddUart("ttyS1", 0);   // placeholder without a UART
    tree.AddNode("ttyS2");      // no serial core entry
    tree.AddNode("ttyUSB01");   // not a device name of the rule
    tree.AddNode("tty5");
    ASSERT_TRUE(plat::RegisterComLink(12, porttest::MakeTarget("b"), "Twelve"));
    ASSERT_TRUE(plat::RegisterComLink(3, porttest::MakeTarget("a"), "Three"));

    auto ports = plat::EnumerateComPorts();
    // Links 3 and 12 come first in number order even though 12 was registered first, then devices
    // by rule: ttyS0 as 1, ttyUSB0 as 33 and ttyACM1 as 66; the other nodes get no number.
    EXPECT_EQ(Numbers(ports), (std::vector<unsigned> {3, 12, 1, 33, 66}));
    EXPECT_EQ(Find(ports, 33)->device, Canonical(tree.Dev("ttyUSB0")));
    EXPECT_EQ(Find(ports, 3)->device, Canonical(testsupport::InTest("targets/a")));
    EXPECT_EQ(plat::ComDevicePath(66), Canonical(tree.Dev("ttyACM1")));
    EXPECT_EQ(plat::ComDevicePath(12), Canonical(testsupport::InTest("targets/b")));
    // By the same rule number 2 would be ttyS1, which was left out, so there is no path.
    EXPECT_FALSE(plat::ComDevicePath(2).has_value());
}

TEST_F(ComPortsTest, LinkWinsOverTheRule) {
    tree.AddUsb("ttyUSB0", "", "");
    tree.AddUsb("ttyUSB1", "", "");
    ASSERT_TRUE(plat::RegisterComLink(33, porttest::MakeTarget("fixture"), "Fixture"));
    // A device a link names keeps the link's number only.
    ASSERT_TRUE(plat::RegisterComLink(5, tree.Dev("ttyUSB1"), "Socket 5"));

    auto ports = plat::EnumerateComPorts();
    // Link 33 takes the number ttyUSB0 would get by rule, and ttyUSB1 is not listed again as 34,
    // so only two ports remain.
    EXPECT_EQ(Numbers(ports), (std::vector<unsigned> {5, 33}));
    EXPECT_EQ(Find(ports, 33)->friendlyName, "Fixture (COM33)");
    EXPECT_EQ(Find(ports, 5)->device, Canonical(tree.Dev("ttyUSB1")));
}

TEST_F(ComPortsTest, SkipsLinksThatLeadNowhereAndNamesThatAreNoLinks) {
    ASSERT_TRUE(plat::RegisterComLink(4, testsupport::InTest("targets/gone"), "Gone"));
    ASSERT_TRUE(plat::RegisterComLink(6, testsupport::InTest("targets"), "A folder"));
    porttest::MakeTarget("x");
    fs::create_directories(plat::PortsDir());
    testsupport::WriteText(Ports("com7"), "a plain file");
    // Each name breaks the comN form: zero, a leading zero, upper case, trailing text, no digits,
    // or a number too large.
    for (const char* name : {"com0", "com012", "COM8", "com9x", "com", "com99999999999"}) {
        fs::create_symlink(testsupport::InTest("targets/x"), Ports(name));
    }
    ASSERT_TRUE(plat::RegisterComLink(10, testsupport::InTest("targets/x"), "Ten"));

    // Only 10 survives: 4 leads nowhere, 6 is a folder, com7 is a plain file, and the other names
    // are not recognised.
    EXPECT_EQ(Numbers(plat::EnumerateComPorts()), (std::vector<unsigned> {10}));
    EXPECT_FALSE(plat::ComDevicePath(4).has_value());
}

TEST_F(ComPortsTest, FriendlyNamesTakeTheWindowsForm) {
    tree.AddUsb("ttyUSB2", "Tovalin", "Tovalin USB Serial Port");
    tree.AddUsb("ttyUSB3", "Acme", "USB-UART");
    tree.AddUsb("ttyACM0", "", "");
    tree.AddUart("ttyS1", 4);
    ASSERT_TRUE(plat::RegisterComLink(7, porttest::MakeTarget("seven"), "Tovalin USB Serial Port"));
    ASSERT_TRUE(plat::RegisterComLink(8, porttest::MakeTarget("eight"), ""));

    struct Case {
        unsigned number;
        const char* friendlyName;
    };
    // A description is used as given and an empty one gives "Serial Port"; a UART gives
    // "Communications Port", and a USB device gives "manufacturer product" unless the product
    // already starts with the manufacturer; the ACM node without strings gives "USB Serial
    // Device".
    const Case cases[] = {
        {7, "Tovalin USB Serial Port (COM7)"}, {8, "Serial Port (COM8)"},
        {2, "Communications Port (COM2)"},     {35, "Tovalin USB Serial Port (COM35)"},
        {36, "Acme USB-UART (COM36)"},         {65, "USB Serial Device (COM65)"},
    };
    auto ports = plat::EnumerateComPorts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const plat::ComPortInfo* p = Find(ports, c.number);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->friendlyName, c.friendlyName);
        // StationPortNumber must read the listed number back out of the friendly name.
        EXPECT_EQ(porttest::StationPortNumber(p->friendlyName), static_cast<int>(c.number));
    }
}

TEST_F(ComPortsTest, HostileDescriptionsStayData) {
    const std::string outside = testsupport::InTest("outside.txt");
    testsupport::WriteText(outside, "secret (COM1)");
    tree.AddUsb("ttyUSB0", "Evil (COM1)", "Adapter\n(COM2)");
    struct Case {
        unsigned number;
        std::string description;
        std::string expected;
    };
    // "(COM" becomes "[COM" so no second port number can be planted; only the first line is kept,
    // tabs, control bytes and NUL become spaces, text is cut to 200 bytes, and blank text falls
    // back to "Serial Port".
    const Case cases[] = {
        {11, "Fake (COM1) port", "Fake [COM1) port"},
        {12, "../../outside.txt", "../../outside.txt"},
        {13, "first line\r\n(COM3) second", "first line"},
        {14, std::string("tab\tbell\x07nul\0end", 16), "tab bell nul end"},
        {15, std::string(600, 'x'), std::string(200, 'x')},
        {16, "   \n", "Serial Port"},
    };
    for (const Case& c : cases) ASSERT_TRUE(plat::RegisterComLink(c.number, porttest::MakeTarget("t"), c.description));
    // A name file that is a link leads nowhere outside the ports folder.
    ASSERT_TRUE(plat::RegisterComLink(17, porttest::MakeTarget("t"), ""));
    // COM17's name file is replaced by a link to a file outside, and the expected name shows that
    // its text is not read.
    fs::create_symlink(outside, Ports("com17.name"));

    auto ports = plat::EnumerateComPorts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const plat::ComPortInfo* p = Find(ports, c.number);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->description, c.expected);
        EXPECT_EQ(porttest::StationPortNumber(p->friendlyName), static_cast<int>(c.number));
        EXPECT_LT(p->friendlyName.size(), 256u);
    }
    EXPECT_EQ(Find(ports, 17)->friendlyName, "Serial Port (COM17)");
    // USB strings are cleaned the same way: "(COM1)" turns into "[COM1)" and the product keeps
    // only its first line.
    EXPECT_EQ(Find(ports, 33)->friendlyName, "Evil [COM1) Adapter (COM33)");
    EXPECT_EQ(testsupport::ReadText(outside), "secret (COM1)");
    // The "../../outside.txt" description stays text: the outside file is unchanged and no
    // outside.txt appears in the program folder.
    EXPECT_FALSE(fs::exists(testsupport::InTest("program/outside.txt")));
}

TEST_F(ComPortsTest, CutsLongDescriptionsOnCharacterBoundaries) {
    std::string text;
    while (text.size() < 300) text += "\xc3\xa9";  // two-byte characters
    ASSERT_TRUE(plat::RegisterComLink(20, porttest::MakeTarget("t"), "x" + text));
    auto ports = plat::EnumerateComPorts();
    const plat::ComPortInfo* p = Find(ports, 20);
    ASSERT_NE(p, nullptr);
    // One byte "x" plus two-byte characters would put the 200-byte cut inside the 100th character,
    // which spans bytes 199 and 200, so the cut backs off to 199 bytes: "x" and 99 whole
    // characters.
    EXPECT_EQ(p->description.size(), 199u);
    EXPECT_EQ(p->description.substr(1), text.substr(0, 198));
}

TEST_F(ComPortsTest, RegisteringReplacesAndUnregisteringRemoves) {
    const std::string a = porttest::MakeTarget("a");
    const std::string b = porttest::MakeTarget("b");
    ASSERT_TRUE(plat::RegisterComLink(7, a, "First"));
    ASSERT_TRUE(plat::RegisterComLink(7, b, "Second"));
    EXPECT_EQ(fs::read_symlink(Ports("com7")).string(), b);
    EXPECT_EQ(testsupport::ReadText(Ports("com7.name")), "Second");
    ASSERT_TRUE(plat::RegisterComLink(7, b, ""));
    EXPECT_FALSE(fs::exists(Ports("com7.name")));
    // An empty description removes the name file, leaving only the com7 link in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(plat::PortsDir()), fs::directory_iterator()), 1);

    EXPECT_TRUE(plat::UnregisterComLink(7));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Ports("com7"))));
    EXPECT_TRUE(plat::UnregisterComLink(7));
    EXPECT_TRUE(plat::EnumerateComPorts().empty());

    // Numbers outside 1 to kMaxComNumber and an empty device are refused.
    EXPECT_FALSE(plat::RegisterComLink(0, a, "zero"));
    EXPECT_FALSE(plat::RegisterComLink(plat::kMaxComNumber + 1, a, "too big"));
    EXPECT_FALSE(plat::RegisterComLink(9, "", "no device"));
    EXPECT_FALSE(plat::UnregisterComLink(0));
}

}  // namespace

namespace {

// Sets or clears an environment variable for the life of the object.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvSetting() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(PortsFolder, WithoutTheTestSettingsIsOnePerUserFolderEveryProgramShares) {
    EnvSetting ports("STATION_PORTS_DIR", nullptr);
    EnvSetting program("STATION_PROGRAM_DIR", nullptr);
    {
        // The inner scope restores XDG_RUNTIME_DIR before the /tmp fallback below is checked.
        EnvSetting runtime("XDG_RUNTIME_DIR", "/run/user/4242");
        EXPECT_EQ(plat::PortsDir(), "/run/user/4242/station/ports");
    }
    EnvSetting runtime("XDG_RUNTIME_DIR", nullptr);
    const std::string base = "/tmp/station-" + std::to_string(::getuid());
    EXPECT_EQ(plat::PortsDir(), base + "/ports");
    struct stat st {};
    // lstat, not stat, so a symlink standing in for the folder would fail the directory check.
    ASSERT_EQ(::lstat(base.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);  // closed to other users
}

TEST_F(ComPortsTest, ALinkWhoseOwnerIsGoneIsNeitherListedNorKept) {
    const std::string target = porttest::MakeTarget("a");
    // Left by a killed owner: its lock file is there, nobody holds it.
    fs::create_directories(plat::PortsDir());
    fs::create_directories(plat::PortsDir() + ".owners");
    fs::create_symlink(target, Ports("com4"));
    // The lock file exists but no process holds it, which marks com4 as left behind.
    testsupport::WriteText(plat::PortsDir() + ".owners/com4.lock", "");
    // Made by hand for a fixed socket: no owner to lose.
    fs::create_symlink(target, Ports("com5"));
    // Held by this process.
    ASSERT_TRUE(plat::RegisterComLink(6, porttest::MakeTarget("b"), "Six"));

    // com5 has no lock file and stays, while com4 drops out of the list, and the next checks show
    // its link and lock file are deleted.
    EXPECT_EQ(Numbers(plat::EnumerateComPorts()), (std::vector<unsigned> {5, 6}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Ports("com4"))));
    EXPECT_FALSE(fs::exists(plat::PortsDir() + ".owners/com4.lock"));
    EXPECT_TRUE(plat::UnregisterComLink(6));
}

}  // namespace
