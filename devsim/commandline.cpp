/*
 * Turns the simulator's argument list into a CommandLine holding the device options, fault
 * options, log and dump settings, or an error text. ParseCommandLine walks the arguments and looks
 * each one up, first in the table of switches, which take no value, then in the table of value
 * options. The setters of the value options parse their text with the small number, hex, command
 * and test-function parsers and write into the one CommandLine being built. The first unknown
 * option, missing value or rejected value ends the walk with its message; otherwise CheckOptions
 * judges the finished set. Usage returns the matching help text.
 */
#include "devsim/commandline.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>

#include "tolvane/wire/commands.h"
#include "tolvane/wire/testcalls.h"

namespace devsim {
namespace {

// Takes decimal, 0x hex or leading-0 octal through strtoull with base 0, then an optional K (times
// 1024) or M (times 1048576) suffix, and refuses empty text, trailing characters and ERANGE
// overflow.
bool ParseNumber(const std::string& text, uint64_t max, uint64_t& out) {
    // Signs are refused up front because strtoull would accept "-1" and wrap it to a huge unsigned
    // value.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    // errno is cleared so that an ERANGE seen afterwards can only come from this strtoull call.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    uint64_t scale = 1;
    // The suffix is read where strtoull stopped, so for "4M" end moves past the M and lands on the
    // terminating null, which the next check requires.
    if (*end == 'K' || *end == 'k') scale = 1024, ++end;
    else if (*end == 'M' || *end == 'm') scale = 1024 * 1024, ++end;
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    // Dividing max rather than multiplying v keeps the test from wrapping. With max 0xFFFF, "64K"
    // fails because 64 > 65535/1024 = 63, while "63K" passes and gives 64512.
    if (v > max / scale) return false;
    out = v * scale;
    return true;
}

// Bounds the value by T's own maximum, so a uint8_t field refuses "256" instead of truncating it,
// and the cast below cannot lose bits.
template <typename T>
bool Number(const std::string& text, T& out) {
    uint64_t v = 0;
    if (!ParseNumber(text, std::numeric_limits<T>::max(), v)) return false;
    out = static_cast<T>(v);
    return true;
}

// Drops ':', ' ' and '-' separators, so "EF:40:16" and "EF4016" both give the three bytes EF 40
// 16. An odd number of digits fails, and empty text gives an empty vector with success.
bool Hex(const std::string& text, std::vector<uint8_t>& out) {
    std::string digits;
    for (char c : text)
        if (c != ':' && c != ' ' && c != '-') digits += c;
    if (digits.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        std::string pair = digits.substr(i, 2);
        unsigned long v = std::strtoul(pair.c_str(), &end, 16);
        // strtoul would skip a leading sign, so the first character must itself be a hex digit;
        // the end check rejects pairs such as "4G".
        if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return false;
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}

// "write-flash" or "write flash" or a code.
bool CommandCode(const std::string& text, int& out) {
    // Any number up to 0x7F is taken as the code directly. Only text that is not such a number is
    // read as a name.
    uint64_t v = 0;
    if (ParseNumber(text, 0x7F, v)) {
        out = static_cast<int>(v);
        return true;
    }
    std::string name = text;
    // Dashes become spaces and letters are lowered, so "Write-Flash" and "write flash" both match.
    // The first code from 1 to 127 whose CommandName equals the result wins.
    for (char& c : name) c = c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int code = 1; code < 0x80; ++code) {
        if (name == wire::CommandName(static_cast<uint8_t>(code))) {
            out = code;
            return true;
        }
    }
    return false;
}

// A number that fits 16 bits is taken directly. Otherwise every id is tried against TestCallName
// with an exact, case-sensitive match, skipping ids that have no name.
bool TestFunction(const std::string& text, uint16_t& out) {
    if (Number(text, out)) return true;
    // The counter is 32 bits so the loop can test 0xFFFF and still end; a 16-bit counter would
    // wrap to 0 and never stop.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const char* name = wire::TestCallName(static_cast<uint16_t>(id));
        if (name != nullptr && text == name) {
            out = static_cast<uint16_t>(id);
            return true;
        }
    }
    return false;
}

// ID=HEX
bool Key(const std::string& text, DeviceOptions& o) {
    size_t eq = text.find('=');
    uint16_t id = 0;
    std::vector<uint8_t> value;
    // Only the first '=' splits the text, so the id must fit 16 bits and everything after it must
    // be hex.
    if (eq == std::string::npos || !Number(text.substr(0, eq), id) || !Hex(text.substr(eq + 1), value)) return false;
    // A repeated --key with the same id replaces the earlier value.
    o.keys[id] = value;
    return true;
}

// FUNCTION=STATUS[:HEX]
bool Answer(const std::string& text, DeviceOptions& o) {
    size_t eq = text.find('=');
    if (eq == std::string::npos) return false;
    uint16_t function = 0;
    // The function name ends at the first '=', so "7=0:0102" gives function 7, status 0 and
    // payload 01 02.
    if (!TestFunction(text.substr(0, eq), function)) return false;
    std::string rest = text.substr(eq + 1);
    size_t colon = rest.find(':');
    CannedAnswer answer;
    // With no colon, substr(0, npos) takes the whole rest as the status, and the payload stays
    // empty.
    if (!Number(rest.substr(0, colon), answer.status)) return false;
    if (colon != std::string::npos && !Hex(rest.substr(colon + 1), answer.payload)) return false;
    // Answers are appended rather than replaced, so repeated --test-answer options for one
    // function queue up in the order given.
    o.testAnswers[function].push_back(answer);
    return true;
}

// COMMAND[:NTH]
bool Refuse(const std::string& text, FaultOptions& f) {
    size_t colon = text.find(':');
    // refuseOccurrence is written only when ":NTH" is present; "write-flash:3" sets both the
    // command and occurrence 3, while "write-flash" leaves the occurrence as it was.
    if (!CommandCode(text.substr(0, colon), f.refuseCommand)) return false;
    return colon == std::string::npos || Number(text.substr(colon + 1), f.refuseOccurrence);
}

bool FailCheck(const std::string& text, FaultOptions& f) {
    // Only the exact word "all" turns on failing every check; anything else must be a number for
    // failCheckAt.
    if (text == "all") {
        f.failEveryCheck = true;
        return true;
    }
    return Number(text, f.failCheckAt);
}

bool DropAt(const std::string& text, FaultOptions& f) {
    // Only the three lowercase words are accepted; "Middle" or a number fails.
    static const std::map<std::string, ByteAt> kPlaces = {
        {"start", ByteAt::Start}, {"middle", ByteAt::Middle}, {"end", ByteAt::End}};
    auto it = kPlaces.find(text);
    if (it == kPlaces.end()) return false;
    f.dropAt = it->second;
    return true;
}

using Setter = std::function<bool(const std::string&, CommandLine&)>;

// The table is built once, on first use, as a function-local static. A setter returning false
// makes ParseCommandLine report "bad value" for that option.
const std::map<std::string, Setter>& ValueOptions() {
    static const std::map<std::string, Setter> table = {
        {"--chip", [](const std::string& v, CommandLine& c) {
             // An unknown chip name leaves chip unchanged and fails the option.
             auto m = ParseChipModel(v);
             if (m) c.options.chip = *m;
             return m.has_value();
         }},
        {"--register-text", [](const std::string& v, CommandLine& c) { c.options.registerText = v; return true; }},
        {"--flash-size", [](const std::string& v, CommandLine& c) { return Number(v, c.options.flashSize); }},
        {"--flash-file", [](const std::string& v, CommandLine& c) { c.options.flashFile = v; return !v.empty(); }},
        {"--jedec-id", [](const std::string& v, CommandLine& c) { return Hex(v, c.options.jedecId); }},
        {"--device-byte", [](const std::string& v, CommandLine& c) { return Number(v, c.options.deviceByte); }},
        {"--unique-id", [](const std::string& v, CommandLine& c) { return Hex(v, c.options.uniqueId); }},
        {"--chip-unique-id", [](const std::string& v, CommandLine& c) { return Hex(v, c.options.chipUniqueId); }},
        {"--boot-version", [](const std::string& v, CommandLine& c) { return Hex(v, c.options.bootVersion); }},
        {"--flash-select", [](const std::string& v, CommandLine& c) { return Number(v, c.options.flashSelect); }},
        {"--core-type", [](const std::string& v, CommandLine& c) { return Number(v, c.options.coreType); }},
        {"--load-file-type", [](const std::string& v, CommandLine& c) { return Number(v, c.options.loadFileType); }},
        {"--otp-size", [](const std::string& v, CommandLine& c) { return Number(v, c.options.otpSize); }},
        {"--key", [](const std::string& v, CommandLine& c) { return Key(v, c.options); }},
        {"--test-answer", [](const std::string& v, CommandLine& c) { return Answer(v, c.options); }},
        {"--sector-erase-us", [](const std::string& v, CommandLine& c) { return Number(v, c.options.flashTimings.sectorEraseMicros); }},
        {"--block-erase-us", [](const std::string& v, CommandLine& c) { return Number(v, c.options.flashTimings.blockEraseMicros); }},
        {"--page-program-us", [](const std::string& v, CommandLine& c) { return Number(v, c.options.flashTimings.pageProgramMicros); }},
        {"--receive-buffer", [](const std::string& v, CommandLine& c) { return Number(v, c.options.receiveBuffer); }},
        {"--com", [](const std::string& v, CommandLine& c) { return Number(v, c.options.comNumber); }},
        {"--description", [](const std::string& v, CommandLine& c) { c.options.description = v; return true; }},
        {"--turnaround-us", [](const std::string& v, CommandLine& c) { return Number(v, c.options.turnaroundMicros); }},
        {"--noise-every", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.noiseEvery); }},
        {"--noise-length", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.noiseLength); }},
        {"--drop-every", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.dropEvery); }},
        {"--drop-at", [](const std::string& v, CommandLine& c) { return DropAt(v, c.options.faults); }},
        {"--truncate-every", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.truncateEvery); }},
        {"--repeat-every", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.repeatEvery); }},
        {"--stall-at", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.stallAtFrame); }},
        {"--stall-ms", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.stallMs); }},
        {"--refuse", [](const std::string& v, CommandLine& c) { return Refuse(v, c.options.faults); }},
        {"--refuse-status", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.refuseStatus); }},
        {"--cut-after", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.cutAfterFrames); }},
        {"--reset-at", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.resetAtFrame); }},
        {"--reset-at-write", [](const std::string& v, CommandLine& c) {
             // The address is parsed into a plain uint32_t first, so resetAtWrite is assigned only
             // when the text is a valid 32-bit number.
             uint32_t address = 0;
             if (!Number(v, address)) return false;
             c.options.faults.resetAtWrite = address;
             return true;
         }},
        {"--fail-check", [](const std::string& v, CommandLine& c) { return FailCheck(v, c.options.faults); }},
        {"--baud-noise", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.baudNoise); }},
        {"--seed", [](const std::string& v, CommandLine& c) { return Number(v, c.options.faults.seed); }},
        {"--dump", [](const std::string& v, CommandLine& c) { c.dumpFile = v; return !v.empty(); }},
    };
    return table;
}

// These options never take a value. Because options are applied in order, the last one wins:
// --memory after --flash-file clears the file, and a later --flash-file sets it again.
const std::map<std::string, std::function<void(CommandLine&)>>& Switches() {
    static const std::map<std::string, std::function<void(CommandLine&)>> table = {
        {"--help", [](CommandLine& c) { c.help = true; }},
        {"--memory", [](CommandLine& c) { c.options.flashFile.clear(); }},
        {"--app-mode", [](CommandLine& c) { c.options.applicationMode = true; }},
        {"--no-link", [](CommandLine& c) { c.options.registerLink = false; }},
        {"--pace", [](CommandLine& c) { c.options.pacing = true; }},
        {"--ignore-host-rate", [](CommandLine& c) { c.options.checkHostRate = false; }},
        {"--no-flash-time", [](CommandLine& c) { c.options.flashTimings = FlashTimings::None(); }},
        {"--log", [](CommandLine& c) { c.printLog = true; }},
    };
    return table;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    // The default flash file is set before the walk so that --flash-file or --memory can replace
    // it.
    line.options.flashFile = "devsim-flash.bin";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Switches match the whole argument exactly, so "--help=1" is not taken as a switch; it
        // falls through to the value table and is reported as an unknown option.
        if (auto s = Switches().find(arg); s != Switches().end()) {
            s->second(line);
            continue;
        }
        std::string name = arg;
        std::string value;
        bool inline_value = false;
        // Only arguments starting with "--" are split, and only at the first '='. For example,
        // "--key=5=AABB" gives the name "--key" and the value "5=AABB".
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inline_value = true;
        }
        auto v = ValueOptions().find(name);
        if (v == ValueOptions().end()) {
            line.error = "unknown option " + arg;
            return line;
        }
        // Without an inline value the next argument is consumed even if it looks like an option,
        // so "--com --pace" fails as a bad value for --com.
        if (!inline_value) {
            if (i + 1 == args.size()) {
                line.error = name + " needs a value";
                return line;
            }
            value = args[++i];
        }
        if (!v->second(value, line)) {
            line.error = "bad value for " + name + ": " + value;
            return line;
        }
    }
    // CheckOptions sees the options only after every argument has been applied, so rules that span
    // several options judge the final combination.
    if (line.error.empty()) line.error = CheckOptions(line.options);
    return line;
}

// The defaults in parentheses are plain text and are not read from the option structures, so they
// must be kept in step with them by hand.
std::string Usage() {
    return R"(usage: devsim [options]
Simulates the chip's boot loader on a pseudo-terminal registered as COMn in the ports folder
(STATION_PORTS_DIR, else STATION_PROGRAM_DIR's "ports", else the per-user folder every program of
the project shares: $XDG_RUNTIME_DIR/station/ports, or /tmp/station-<uid>/ports). Prints
"COMn <device>", says on stderr which ports folder and flash file it uses, and runs until SIGINT
or SIGTERM.

device:
  --chip rk70p|rk80p1|unknown   chip model (rk70p)
  --register-text TEXT           boot text of the chip register (the model's own)
  --flash-size N                 flash bytes, K and M allowed (4M); 64 KiB times a power of two
                                 unless --jedec-id is given
  --flash-file PATH              file that keeps the flash between runs (devsim-flash.bin in the
                                 current folder, created all 0xFF); --memory: none
  --jedec-id HEX                 JEDEC id, 3 bytes (EF40 and the capacity code of the size)
  --device-byte N                byte after the JEDEC id in the flash id (0)
  --unique-id HEX                unique id in the flash id, at most 28 bytes
  --chip-unique-id HEX           the chip's own unique id, at most 64 bytes
  --boot-version HEX             4 to 32 bytes (01020005)
  --flash-select N, --core-type N, --load-file-type N, --otp-size N
  --key ID=HEX                   a key the device holds (repeatable)
  --test-answer FUNC=STATUS[:HEX]  answer of a test function, by name or number (repeatable:
                                 the answers are given in turn, the last one repeats)
  --app-mode                     start in application mode (answers the DFU frame only)
flash time (a 4 MiB SPI NOR data sheet's; erases and programs run while the next data arrives):
  --sector-erase-us N            4 KiB sector erase (45000)
  --block-erase-us N             64 KiB block erase (150000)
  --page-program-us N            256-byte page program (700)
  --no-flash-time                erase and program in no time
  --receive-buffer N             flash data held before it is programmed, K allowed (64K, at
                                 least one data frame, at most 64K)
link:
  --com N                        COM number (the lowest free one)
  --no-link                      register no COM link
  --description TEXT             port description (Tovalin USB Serial Port)
  --pace                         pace the line to its rate (10 bits a byte)
  --turnaround-us N              reply latency when paced (0)
  --ignore-host-rate             understand the port user whatever rate it sets (by default
                                 bytes between ends at different rates arrive as garbage)
faults:
  --noise-every N, --noise-length N   garbage before every nth reply
  --drop-every N                 every nth reply loses a byte
  --drop-at start|middle|end     where in the reply the byte is lost (middle)
  --truncate-every N             every nth reply is cut short (its second half is lost)
  --repeat-every N               every nth reply is sent twice
  --stall-at N, --stall-ms N     the nth request is answered late
  --refuse CMD[:NTH], --refuse-status N   refuse a command (name like write-flash, or code)
  --cut-after N                  hang up after N requests (replies still held for the flash are
                                 lost)
  --reset-at N                   the chip resets at the nth request instead of answering it
                                 (back to its boot loader at 115200, waiting for Connect)
  --reset-at-write ADDR          the chip resets at the first write at or past ADDR
  --fail-check N|all             the nth (or every) flash check answers a wrong CRC
  --baud-noise N                 garbage bytes after a rate change
  --seed N                       seed of the garbage
output:
  --log                          print the operation log at the end
  --dump PATH                    write the flash to PATH at the end
)";
}

}  // namespace devsim
