/*
 * Finds the serial ports present, gives each a COM number, and keeps the links that assign numbers
 * by hand. Enumeration merges three sources: in-process links from the link factories, symlinks
 * named comN in the ports folder, and devices under the device root numbered by a fixed offset per
 * name family. RegisterComLink guards each link it makes with an exclusive flock on a lock file
 * that this process keeps open. Enumeration deletes any link whose lock file can be locked, since
 * its owner has exited. Descriptions come from sysfs files first, then from the udev hardware
 * database.
 */
#include "platform/comports.h"

#include <dirent.h>
#include <fcntl.h>
#include <libudev.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/devicelink.h"
#include "platform/fd.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"

namespace plat {
namespace {

constexpr size_t kMaxDescription = 200;
constexpr size_t kMaxTextFile = 512;
constexpr const char* kLinkDefault = "Serial Port";
// The device named for a number whose link is made in process.
constexpr const char* kInProcessDevice = "inprocess:com";

// Mutable device and sysfs roots; every read and write goes through the mutex, and readers get
// copies.
struct Roots {
    std::mutex mutex;
    std::string dev = "/dev";
    std::string sys = "/sys";
};

Roots& DeviceRoots() {
    static Roots r;
    return r;
}

std::string SysRoot() {
    Roots& r = DeviceRoots();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.sys;
}

// The number in a text of decimal digits without a leading zero, within 1..kMaxComNumber.
std::optional<unsigned> ParseNumber(std::string_view digits) {
    // At most five digits keeps the value below 100000, so the unsigned sum cannot overflow; "0"
    // alone passes, "007" and "" do not.
    if (digits.empty() || digits.size() > 5 || (digits[0] == '0' && digits.size() > 1)) return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::optional<unsigned> ParseComNumber(std::string_view digits) {
    auto n = ParseNumber(digits);
    // Zero and numbers above kMaxComNumber are refused: "0" and "10000" give nothing, "12" gives
    // 12.
    if (!n || *n == 0 || *n > kMaxComNumber) return std::nullopt;
    return n;
}

std::string LinkName(unsigned number) { return "com" + std::to_string(number); }

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    // The unique_ptr closes the directory on every return; a folder that cannot be opened reads as
    // empty, and the listing keeps "." and ".." for the callers' own filters to reject.
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return names;
    while (dirent* e = ::readdir(d.get())) names.emplace_back(e->d_name);
    return names;
}

// The resolved path of an existing device, or nothing (dangling links, folders).
std::optional<std::string> ResolveDevice(const std::string& path) {
    char buf[PATH_MAX];
    // realpath follows every link, so a dangling link fails here; stat on the result then excludes
    // folders.
    if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
    struct stat st {};
    if (::stat(buf, &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
    return std::string(buf);
}

// At most kMaxTextFile bytes of a regular file, never through a link.
std::string ReadSmallText(const std::string& path) {
    // O_NOFOLLOW refuses a link as the last component, and O_NONBLOCK keeps the open from waiting
    // on a FIFO or device; fstat then limits reading to regular files, and a single read cuts a
    // longer file at kMaxTextFile bytes.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[kMaxTextFile];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) text.assign(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return text;
}

// One line of printable text, at most kMaxDescription bytes, without "(COM" in it.
std::string CleanDescription(std::string_view raw) {
    // Only the text before the first CR or LF is kept.
    std::string text(raw.substr(0, raw.find_first_of("\r\n")));
    for (char& c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) c = ' ';
    }
    // Each "(COM" becomes "[COM", so "Adapter (COM3)" reads "Adapter [COM3)" and the friendly name
    // built later holds only its own "(COM"; the search resumes at the spot just changed, which
    // now starts with '['.
    for (size_t at = text.find("(COM"); at != std::string::npos; at = text.find("(COM", at)) text[at] = '[';
    // The cut backs off over UTF-8 continuation bytes (10xxxxxx), so it lands on a character's
    // lead byte and never splits one; spaces are trimmed after the cut.
    if (text.size() > kMaxDescription) {
        size_t cut = kMaxDescription;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    // Empty or all-space text gives an empty result, which callers replace with their fallback.
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

// Maker "Acme" and product "USB Bridge" give "Acme USB Bridge"; a product that already contains
// the maker, such as "Acme USB Bridge", is kept alone, and either side alone is returned when the
// other is empty.
std::string JoinMakerAndProduct(const std::string& maker, const std::string& product) {
    if (maker.empty()) return product;
    if (product.empty() || product.find(maker) != std::string::npos) return product.empty() ? maker : product;
    return maker + " " + product;
}

struct UsbStrings {
    std::string maker;
    std::string product;
};

// The manufacturer and product files of the nearest device folder above the tty's device.
UsbStrings SysfsStrings(const std::string& sys, const std::string& name) {
    UsbStrings s;
    char buf[PATH_MAX];
    // The tty's device link is resolved to its real sysfs folder; without one both strings stay
    // empty.
    if (::realpath((sys + "/class/tty/" + name + "/device").c_str(), buf) == nullptr) return s;
    std::string dir = buf;
    // Checks the device folder and up to three parents, because the strings may sit on a parent
    // device folder; stops at the first folder that has either file, or at the root.
    for (int level = 0; level < 4 && dir.size() > 1; ++level) {
        s.maker = CleanDescription(ReadSmallText(dir + "/manufacturer"));
        s.product = CleanDescription(ReadSmallText(dir + "/product"));
        if (!s.maker.empty() || !s.product.empty()) return s;
        // For "/a/b" this gives "/a", and for "/a" an empty text, which ends the loop.
        dir = dir.substr(0, dir.find_last_of('/'));
    }
    return s;
}

std::string UdevProperty(udev_device* dev, const char* key) {
    const char* value = udev_device_get_property_value(dev, key);
    return value ? CleanDescription(value) : std::string();
}

// Fills what the device did not say from the hardware database.
void AddDatabaseStrings(const std::string& name, UsbStrings& s) {
    // Both udev handles are released by their unique_ptr deleters on every path.
    std::unique_ptr<udev, udev* (*)(udev*)> u(udev_new(), udev_unref);
    if (!u) return;
    std::unique_ptr<udev_device, udev_device* (*)(udev_device*)> dev(
        udev_device_new_from_subsystem_sysname(u.get(), "tty", name.c_str()), udev_device_unref);
    if (!dev) return;
    if (s.maker.empty()) s.maker = UdevProperty(dev.get(), "ID_VENDOR_FROM_DATABASE");
    if (s.product.empty()) s.product = UdevProperty(dev.get(), "ID_MODEL_FROM_DATABASE");
}

std::string DeviceDescription(const std::string& name, const char* fallback) {
    const std::string sys = SysRoot();
    UsbStrings s = SysfsStrings(sys, name);
    // The database is read only with the real sysfs root, since udev describes the real machine
    // and not a redirected tree.
    if ((s.maker.empty() || s.product.empty()) && sys == "/sys") AddDatabaseStrings(name, s);
    std::string text = JoinMakerAndProduct(s.maker, s.product);
    return text.empty() ? fallback : text;
}

// A ttyS port is listed only with a UART behind it: serial core reports the port type, and
// PORT_UNKNOWN (0) marks a placeholder.
bool HasUart(const std::string& name) {
    // Trailing newline and spaces are stripped before parsing; unreadable or non-numeric text
    // counts as no UART.
    std::string type = ReadSmallText(SysRoot() + "/class/tty/" + name + "/type");
    while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
    auto value = ParseNumber(type);
    return value && *value != 0;
}

ComPortInfo MakeInfo(unsigned number, std::string device, std::string description) {
    ComPortInfo info;
    info.number = number;
    info.device = std::move(device);
    info.description = std::move(description);
    // Description "USB Serial Port" with number 35 gives "USB Serial Port (COM35)".
    info.friendlyName = info.description + " (COM" + std::to_string(number) + ")";
    return info;
}

// A file that is already absent counts as removed.
bool RemoveIfPresent(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

// The owners' lock files live beside the ports folder, so that it holds the links and their
// names only: "<ports>.owners/comN.lock".
std::string LockPath(const std::string& link) {
    // For "/p/ports/com3" this gives "/p/ports.owners/com3.lock".
    const std::string dir = link.substr(0, link.find_last_of('/'));
    return JoinPath(dir + ".owners", link.substr(link.find_last_of('/') + 1) + ".lock");
}

// The link, its name file and its lock file.
bool RemoveLinkFiles(const std::string& link) {
    // Each call comes before its &&, so every removal runs even after an earlier one failed; the
    // result is true only when all three are gone.
    bool removed = RemoveIfPresent(link);
    removed = RemoveIfPresent(link + ".name") && removed;
    return RemoveIfPresent(LockPath(link)) && removed;
}

// The lock files this process holds for the links it made, by number: a link whose lock file
// nobody holds was left by an owner that has gone.
struct OwnerLocks {
    std::mutex mutex;
    // Open descriptors by COM number; each keeps its flock until it is closed.
    std::map<unsigned, int> fds;
};

OwnerLocks& Owned() {
    static OwnerLocks locks;
    return locks;
}

bool HoldOwnerLock(unsigned number, const std::string& link) {
    OwnerLocks& owned = Owned();
    std::lock_guard<std::mutex> lock(owned.mutex);
    // A number already held succeeds at once; locking a fresh descriptor would fail, since flock
    // locks belong to each open file description and the held one excludes this process too.
    if (owned.fds.count(number) != 0) return true;
    const std::string path = LockPath(link);
    if (!MakeDirs(path.substr(0, path.find_last_of('/')))) return false;
    // 0600 keeps the lock file private; O_NOFOLLOW refuses a link in its place.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // LOCK_NB makes a held lock fail at once instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;  // another living owner
    }
    owned.fds[number] = fd;
    return true;
}

void ReleaseOwnerLock(unsigned number) {
    OwnerLocks& owned = Owned();
    std::lock_guard<std::mutex> lock(owned.mutex);
    auto it = owned.fds.find(number);
    // Numbers this process never locked are ignored; closing the descriptor drops its flock.
    if (it == owned.fds.end()) return;
    ::close(it->second);
    owned.fds.erase(it);
}

// True when the link has a lock file that no owner holds any more.
bool OwnerGone(const std::string& link) {
    const int fd = ::open(LockPath(link).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;  // a link made by hand has no owner to lose
    // A shared lock is granted only when no exclusive one is held, so a link this process owns
    // never looks gone; the probe lock ends with the close below.
    const bool gone = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return gone;
}

std::vector<ComPortInfo> LinkedPorts() {
    std::vector<ComPortInfo> ports;
    const std::string dir = PortsDir();
    for (const std::string& name : ListDir(dir)) {
        // Names such as "com3.name", temporary "com3.new…" entries and "com03" fail the number
        // parse and are skipped.
        if (name.rfind("com", 0) != 0) continue;
        auto number = ParseComNumber(std::string_view(name).substr(3));
        if (!number) continue;
        const std::string link = JoinPath(dir, name);
        struct stat st {};
        // Only symbolic links count; a regular file named com5 is ignored.
        if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        if (OwnerGone(link)) {
            RemoveLinkFiles(link);  // its owner was killed: neither listed nor kept
            continue;
        }
        // A link whose device has gone stays on disk but is not listed.
        auto device = ResolveDevice(link);
        if (!device) continue;
        std::string description = CleanDescription(ReadSmallText(link + ".name"));
        ports.push_back(MakeInfo(*number, *device, description.empty() ? kLinkDefault : description));
    }
    return ports;
}

// One device name family: its prefix, the offset added to the index after it, the description used
// when sysfs and udev give none, and whether a UART must be present.
struct RuleFamily {
    const char* prefix;
    unsigned offset;
    const char* fallback;
    bool needsUart;
};

// ttyS0 becomes COM1, ttyUSB2 becomes COM35, and ttyACM0 becomes COM65.
constexpr RuleFamily kFamilies[] = {
    {"ttyS", 1, "Communications Port", true},
    {"ttyUSB", 33, "USB Serial Port", false},
    {"ttyACM", 65, "USB Serial Device", false},
};

std::vector<ComPortInfo> RulePorts() {
    std::vector<ComPortInfo> ports;
    const std::string dev = DeviceRoot();
    for (const std::string& name : ListDir(dev)) {
        for (const RuleFamily& f : kFamilies) {
            std::string_view prefix = f.prefix;
            // The name must be longer than the prefix, so "ttyS" alone does not match.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
            auto index = ParseNumber(std::string_view(name).substr(prefix.size()));
            // This limit keeps the result within kMaxComNumber: ttyACM9934 gives COM9999, and
            // ttyACM9935 is skipped.
            if (!index || *index > kMaxComNumber - f.offset) continue;
            if (f.needsUart && !HasUart(name)) continue;
            auto device = ResolveDevice(JoinPath(dev, name));
            if (!device) continue;
            // Ports are added in directory order; the caller sorts them.
            ports.push_back(MakeInfo(*index + f.offset, *device, DeviceDescription(name, f.fallback)));
        }
    }
    return ports;
}

bool ByNumber(const ComPortInfo& a, const ComPortInfo& b) { return a.number < b.number; }

// Creates the entry under a temporary name beside target and renames it over target.
template <typename Make>
bool ReplaceEntry(const std::string& target, Make make) {
    static std::atomic<unsigned> counter {0};
    // The pid and a per-process counter make temporary names differ between processes and between
    // calls within one process.
    const std::string temp = target + ".new" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    ::unlink(temp.c_str());
    // Any leftover from an earlier attempt was just unlinked; if make fails, its partial entry is
    // removed too.
    if (!make(temp)) {
        ::unlink(temp.c_str());
        return false;
    }
    // rename replaces target in one step, so readers see either the old entry or the new one,
    // never a missing or half-written one.
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    // O_EXCL makes creation fail when the name already exists, as a file or a link, instead of
    // writing into it.
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.ok()) return false;
    const bool ok = WriteAll(fd.get(), text.data(), text.size());
    // Success needs both the full write and a successful close.
    return fd.close() && ok;
}


}  // namespace

std::string PortsDir() {
    // Lookup order: STATION_PORTS_DIR, then the program folder's "ports" when STATION_PROGRAM_DIR
    // is set, then "<XDG_RUNTIME_DIR>/station/ports" when that variable is an absolute path, then
    // a per-user folder under /tmp.
    if (const char* dir = std::getenv("STATION_PORTS_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* dir = std::getenv("STATION_PROGRAM_DIR"); dir != nullptr && *dir != '\0')
        return ProgramSubDir("ports");
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/')
        return JoinPath(JoinPath(run, "station"), "ports");
    // No runtime folder: a private one under /tmp, only when it is ours and closed to others.
    const std::string base = "/tmp/station-" + std::to_string(::getuid());
    ::mkdir(base.c_str(), 0700);
    struct stat st {};
    // A failed mkdir on an existing folder is fine; lstat then accepts only a real folder, not a
    // link, owned by this user and with no group or other permission bits. Otherwise the result is
    // empty, which RegisterComLink refuses and listing treats as a folder with nothing in it.
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return JoinPath(base, "ports");
}

std::vector<ComPortInfo> EnumerateComPorts() {
    // In-process links (registered by tests only) come first and win their numbers.
    std::vector<ComPortInfo> links;
    // Each in-process link gets a device name like "inprocess:com7"; when its cleaned description
    // is empty, kLinkDefault is used instead.
    for (const auto& [number, description] : RegisteredLinkFactories())
        links.push_back(MakeInfo(number, kInProcessDevice + std::to_string(number),
                                 CleanDescription(description).empty() ? kLinkDefault : CleanDescription(description)));
    for (ComPortInfo& p : LinkedPorts())
        if (!LinkFactoryRegistered(p.number)) links.push_back(std::move(p));
    std::sort(links.begin(), links.end(), ByNumber);
    std::vector<ComPortInfo> others = RulePorts();
    // stable_sort keeps directory order among rule ports with equal numbers, such as ttyS32 and
    // ttyUSB0 both giving COM33, so the first one listed wins in the loop below.
    std::stable_sort(others.begin(), others.end(), ByNumber);

    // Numbers and devices taken by links; a rule port is dropped when either matches, and each
    // rule port that is kept claims its number too.
    std::set<unsigned> numbers;
    std::set<std::string> devices;
    for (const auto& p : links) {
        numbers.insert(p.number);
        devices.insert(p.device);
    }
    std::vector<ComPortInfo> ports = std::move(links);
    for (auto& p : others) {
        if (numbers.count(p.number) != 0 || devices.count(p.device) != 0) continue;
        numbers.insert(p.number);
        ports.push_back(std::move(p));
    }
    return ports;
}

std::optional<std::string> ComDevicePath(unsigned number) {
    // Runs a full enumeration on every call, lock checks and stale-link removal included.
    for (const ComPortInfo& p : EnumerateComPorts()) {
        if (p.number == number) return p.device;
    }
    return std::nullopt;
}

bool RegisterComLink(unsigned number, const std::string& device, const std::string& description) {
    // The device is passed to symlink as a C string, where a NUL would cut it short, so such
    // devices are refused, as are numbers outside 1..kMaxComNumber.
    if (number == 0 || number > kMaxComNumber || device.empty() || device.find('\0') != std::string::npos)
        return false;
    const std::string dir = PortsDir();
    if (dir.empty() || !MakeDirs(dir)) return false;
    const std::string link = JoinPath(dir, LinkName(number));
    const std::string nameFile = link + ".name";
    // The lock first: a link is never seen without its owner holding it.
    if (!HoldOwnerLock(number, link)) return false;
    // The description goes first, so a watcher that sees the link also sees its name.
    bool named = description.empty()
                     ? RemoveIfPresent(nameFile)
                     : ReplaceEntry(nameFile, [&](const std::string& t) { return WriteTextFile(t, description); });
    if (!named) return false;
    // The symlink is made under a temporary name and renamed over any existing link for the
    // number.
    return ReplaceEntry(link, [&](const std::string& t) { return ::symlink(device.c_str(), t.c_str()) == 0; });
}

bool UnregisterComLink(unsigned number) {
    if (number == 0 || number > kMaxComNumber) return false;
    const std::string link = JoinPath(PortsDir(), LinkName(number));
    // The result reflects file removal only; the lock is released even when removal fails.
    const bool removed = RemoveLinkFiles(link);
    ReleaseOwnerLock(number);
    return removed;
}

void SetDeviceRoots(const std::string& devDir, const std::string& sysDir) {
    Roots& r = DeviceRoots();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Empty texts restore the real roots.
    r.dev = devDir.empty() ? "/dev" : devDir;
    r.sys = sysDir.empty() ? "/sys" : sysDir;
}

std::string DeviceRoot() {
    Roots& r = DeviceRoots();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.dev;
}

}  // namespace plat
