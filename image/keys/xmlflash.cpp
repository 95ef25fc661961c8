/*
 * Converts an XML key description into a packed key image file. ConvertXmlToKfi runs the steps in
 * order and stops at the first nonzero status: load_xml_file parses the file and picks the
 * dialect, read_xml_head fills the global info that m_info points at inside m_header, a body
 * reader turns each key element into bytes and appends it to m_pool's key list, and
 * packet_kfi_file places the pools, checks them against the head's size, packs the image and
 * writes it. Every step shares the cursor m_xml and resets or restores its position, so they rely
 * on running in this order.
 */
#include "image/keys/xmlflash.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "basalt/shdfun.h"
#include "image/errorline.h"
#include "image/kimgstatus.h"
#include "internal/textconv.h"
#include "platform/bounds.h"
#include "platform/fileutil.h"

namespace {

constexpr const char* kSimpleRoot = "exp_kxml_file";
constexpr const char* kDetailRoot = "exp_kxml_detail_file";
constexpr unsigned kKiB = 1024;

// The standard library's number readers as they behave where long is 32 bits: out-of-range values
// saturate, and strtoul negates a negative value in 32 bits.
bool IsNegative(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    return *text == '-';
}

uint32_t ToU32(const char* text, int base) {
    errno = 0;
    const unsigned long long r = std::strtoull(text, nullptr, base);
    // Overflow past 64 bits saturates to the 32-bit maximum.
    if (errno == ERANGE) return UINT32_MAX;
    if (IsNegative(text)) {
        // strtoull has already negated a '-' value in 64 bits; 0 - r gives back the magnitude. For
        // example, "-1" gives r = 2^64-1 and magnitude 1, stored as 0xFFFFFFFF, while
        // "-5000000000" saturates.
        const unsigned long long magnitude = 0ull - r;
        return magnitude > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(0u - static_cast<uint32_t>(magnitude));
    }
    return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
}

int32_t ToS32(const char* text, int base) {
    errno = 0;
    const long long r = std::strtoll(text, nullptr, base);
    // "3000000000" becomes INT32_MAX; strtoll's own saturation on overflow also ends in this
    // clamp.
    return static_cast<int32_t>(std::clamp<long long>(r, INT32_MIN, INT32_MAX));
}

// A text with no leading number, the empty text included, reads as 0.
uint32_t Hex(const std::string& text) { return ToU32(text.c_str(), 16); }
uint32_t Dec(const std::string& text) { return ToU32(text.c_str(), 10); }
int32_t Atoi(const std::string& text) { return ToS32(text.c_str(), 10); }

// Reads "V%d.%d..." (count numbers, width digits at most for the last when width > 0) as
// scanf would; numbers that are missing stay 0. Each number is kept modulo 2^32.
void ScanVersion(const char* text, unsigned count, unsigned lastWidth, uint32_t* out) {
    std::fill_n(out, count, 0u);
    if (*text++ != 'V') return;
    for (unsigned k = 0; k < count; ++k) {
        if (k > 0 && *text++ != '.') return;
        while (std::isspace(static_cast<unsigned char>(*text))) ++text;
        // Only the last number has a width limit; with a width of 2, "V1.234" gives 1 and 23.
        unsigned width = k + 1 == count && lastWidth > 0 ? lastWidth : UINT_MAX;
        bool negative = false;
        // As in scanf, a sign uses up one digit of the width, and with a width of 1 no sign is
        // taken, so the digit test below then ends the scan.
        if ((*text == '-' || *text == '+') && width > 1) {
            negative = *text == '-';
            ++text;
            --width;
        }
        if (!std::isdigit(static_cast<unsigned char>(*text))) return;
        uint32_t value = 0;
        // The value * 10 wraps modulo 2^32 on long digit runs.
        for (; width > 0 && std::isdigit(static_cast<unsigned char>(*text)); --width) value = value * 10 + uint32_t(*text++ - '0');
        out[k] = negative ? 0u - value : value;
    }
}

std::string Without(std::string text, char c) {
    text.erase(std::remove(text.begin(), text.end(), c), text.end());
    return text;
}

struct TypeInfo {
    const char* name;
    unsigned width;
    bool isSigned;
};
// Each width is in bytes; any other type name makes FindType return null, and _GetValueHex then
// reads the value as raw hex.
constexpr TypeInfo kTypes[] = {
    {"tagUINT32", 4, false}, {"tagSINT32", 4, true}, {"tagUINT16", 2, false},
    {"tagSINT16", 2, true}, {"tagUINT08", 1, false}, {"tagSINT08", 1, true},
};

const TypeInfo* FindType(const char* type) {
    if (type == nullptr) return nullptr;
    for (const TypeInfo& t : kTypes)
        if (std::strcmp(t.name, type) == 0) return &t;
    return nullptr;
}

// Little-endian with the low byte first: 0x1234 at width 2 is stored as 34 12, and width 1 keeps
// only the low byte.
void StoreLE(unsigned char* field, uint32_t value, unsigned width) {
    for (unsigned i = 0; i < width; ++i) field[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t LoadLE(const unsigned char* field, unsigned width) {
    uint32_t v = 0;
    for (unsigned i = 0; i < width; ++i) v |= uint32_t{field[i]} << (8 * i);
    return v;
}

int ToHexInto(const std::string& text, unsigned char* field, unsigned int size) {
    // KShd_ToHex takes an int size, so the size is capped at INT_MAX; ReadSimpleKey uses its
    // result to decide whether to keep a key.
    return CShdFun::KShd_ToHex(text, field, static_cast<int>(std::min<unsigned>(size, INT_MAX)));
}

// A bit field: the value shifted to bitPos is added to the unit, not masked.
void AddBits(unsigned char* field, const TypeInfo& type, uint32_t n, unsigned bitPos) {
    // Signed types are ignored here, and the field keeps its bytes.
    if (type.isSigned) return;
    const unsigned bitsOfUnit = 8 * type.width;
    const uint64_t unitMask = (uint64_t{1} << bitsOfUnit) - 1;
    // For tagUINT08 with bitPos 3 and n 5, the value added is 0x28. A bitPos at or beyond the
    // unit's bits adds nothing, and bits shifted out of the unit are dropped.
    const uint64_t shifted = bitPos < bitsOfUnit ? ((uint64_t{n} & unitMask) << bitPos) & unitMask : 0;
    // The sum can carry into higher bits of the unit and wraps within it.
    StoreLE(field, static_cast<uint32_t>((LoadLE(field, type.width) + shifted) & unitMask), type.width);
}

// Comma-separated numbers, one after another, each in the type's width; a piece that would pass
// size is dropped with everything after it.
void StoreList(const std::string& text, unsigned char* field, unsigned int size, const TypeInfo& type, int base) {
    // The extra comma ends the last piece too: "1,2" is read as the pieces "1" and "2", and an
    // empty text is one empty piece stored as 0.
    const std::string all = text + ",";
    uint64_t at = 0;
    for (size_t start = 0, comma; (comma = all.find(',', start)) != std::string::npos; start = comma + 1) {
        // With size 5 and a 16-bit type, pieces go to offsets 0 and 2; a third piece at 4 would
        // need 6 bytes, so storing stops there.
        if (!plat::Fits(at, type.width, size)) return;
        const std::string piece = all.substr(start, comma - start);
        const uint32_t value =
            type.isSigned ? static_cast<uint32_t>(ToS32(piece.c_str(), base)) : ToU32(piece.c_str(), base);
        StoreLE(field + at, value, type.width);
        at += type.width;
    }
}

// The bytes a packed key image gives the global info or one pool, in 64 bits.
struct Span {
    const char* what;
    uint64_t start, end;
};

// The global info and each pool the descriptors place, at its address and area size.
std::vector<Span> Spans(const CCfgPool& pools) {
    // Indexed by pool number, so the order must match pools 0 to 3.
    static constexpr const char* kPoolNames[ECK_POOL_COUNT] = {"SS pool", "SH pool", "DS pool", "DH pool"};
    // The global info always takes the bytes from 0 to kGlobalInfoSize; each pool's end is summed
    // in 64 bits so that address plus size cannot wrap.
    std::vector<Span> spans = {{"global info", 0, CFiHeader::kGlobalInfoSize}};
    for (unsigned short i = 0; i < ECK_POOL_COUNT; ++i)
        if (pools.IsExistPool(i))
            spans.push_back({kPoolNames[i], pools.GetPoolAddr(i), uint64_t{pools.GetPoolAddr(i)} + pools.GetMallocSize(i)});
    return spans;
}

// The first two spans that share a byte or a start; false when none do.
bool FindOverlap(const std::vector<Span>& spans, const Span** first, const Span** second) {
    for (size_t i = 0; i < spans.size(); ++i)
        for (size_t j = i + 1; j < spans.size(); ++j) {
            const Span& a = spans[i];
            const Span& b = spans[j];
            // Spans are half-open, so [0x000,0x100) and [0x100,0x200) do not overlap. Equal starts
            // are also caught, which the interval test alone misses when one span is empty.
            if (a.start == b.start || (a.start < b.end && b.start < a.end)) {
                *first = &a;
                *second = &b;
                return true;
            }
        }
    return false;
}

// The end of the span that ends last.
uint64_t SpansEnd(const std::vector<Span>& spans) {
    uint64_t end = 0;
    for (const Span& s : spans) end = std::max(end, s.end);
    return end;
}

}  // namespace

// The head is read straight into m_header's global partition through m_info.
CXmlFlash::CXmlFlash() : m_info(m_header.GetGlobalPartition()), m_detail(0) {}

CXmlFlash::~CXmlFlash() = default;

// Points m_info back at the header and selects the simple dialect; the pool's key list is not
// cleared.
void CXmlFlash::Initial() {
    m_info = m_header.GetGlobalPartition();
    m_detail = 0;
}

long CXmlFlash::ConvertXmlToKfi(const char* xmlPath, const char* kfiPath) {
    // An exception thrown by any step, for example a failed allocation of a key buffer, becomes
    // KIMG_FAILED.
    try {
        long r = load_xml_file(xmlPath);
        if (r == 0) r = read_xml_head();
        if (r == 0) r = m_detail != 0 ? read_xml_body_detail() : read_xml_body_simple();
        if (r == 0) r = packet_kfi_file(kfiPath);
        return r;
    } catch (const std::exception&) {
        KimgErrorLine("ERROR: Converting %s file is failed!\n", xmlPath != nullptr ? xmlPath : "");
        return KIMG_FAILED;
    }
}

long CXmlFlash::load_xml_file(const char* path) {
    if (!m_xml.Load(path)) {
        KimgErrorLine("ERROR: Loading %s file is failed!\n", path != nullptr ? path : "");
        return KIMG_FAILED;
    }
    m_xml.ResetPosition();
    // The detail dialect is chosen only when a top-level "exp_kxml_detail_file" exists; in every
    // other case the simple dialect is assumed, even when its root is missing.
    m_detail = m_xml.FindElement(kDetailRoot) ? 1 : 0;
    return KIMG_OK;
}

long CXmlFlash::read_xml_head() {
    m_xml.ResetPosition();
    // With no root element the cursor stays on the document level, and "head" is searched for
    // there.
    if (m_xml.FindElement(m_detail != 0 ? kDetailRoot : kSimpleRoot)) m_xml.EnterElement();
    *m_info = {};
    // Without a head the global info stays all zero, so packet_kfi_file later fails on a capacity
    // of 0.
    if (!m_xml.FindElement("head")) return KIMG_OK;
    m_xml.EnterElement();
    // Each "internal" overwrites the one before it, so the last one wins.
    while (m_xml.FindElement("internal")) {
        m_xml.EnterElement();
        // Looked up in this order; each search continues after the one before.
        const uint32_t magic = Hex(m_xml.FindElementText("magic_num"));
        const int32_t total = Atoi(m_xml.FindElementText("total_size"));
        const uint32_t sector = Dec(m_xml.FindElementText("sector_size"));
        const uint32_t page = Dec(m_xml.FindElementText("page_size"));
        const uint32_t spi = Dec(m_xml.FindElementText("spi_mode"));
        const uint32_t dual = Dec(m_xml.FindElementText("dual_mode"));
        // Leaving makes the internal element current again, so the address fields below are found
        // only after it.
        m_xml.LeaveElement();
        m_info->magic_num = magic;
        // total_size counts KiB and keeps its low 16 bits; 70000 becomes 4464.
        m_info->total_size = static_cast<uint16_t>(total);
        m_info->sector_size = static_cast<uint8_t>(sector);
        m_info->page_size = static_cast<uint8_t>(page);
        m_info->spi_mode = static_cast<uint8_t>(spi);
        m_info->dual_mode = static_cast<uint8_t>(dual);
    }
    // Each search starts after the element found before it, so these fields are found only in this
    // order.
    m_info->main_addr = Hex(m_xml.FindElementText("main_addr"));
    m_info->backup_addr = Hex(m_xml.FindElementText("backup_addr"));
    m_info->ss_addr = Hex(m_xml.FindElementText("ss_addr"));
    m_info->sh_addr = Hex(m_xml.FindElementText("sh_addr"));
    m_info->ds_addr = Hex(m_xml.FindElementText("ds_addr"));
    m_info->dh_addr = Hex(m_xml.FindElementText("dh_addr"));
    m_info->sector_num = static_cast<uint16_t>(Dec(m_xml.FindElementText("sector_num")));
    // Any other text, including a missing element, gives 1.
    m_info->encryption = m_xml.FindElementText("encryption") == "HIGH" ? 2 : 1;
    m_info->version = static_cast<uint16_t>(Dec(m_xml.FindElementText("version")));
    m_xml.LeaveElement();
    return KIMG_OK;
}

// The same dispatch that ConvertXmlToKfi makes.
long CXmlFlash::read_xml_body() { return m_detail != 0 ? read_xml_body_detail() : read_xml_body_simple(); }

void CXmlFlash::AddKey(unsigned int id, const unsigned char* data, unsigned int size) {
    // The pool kind comes from the id through GetSpecialMode.
    m_pool.GetKeyList().push_back(std::make_unique<CKeyMapObj>(static_cast<uint16_t>(id),
                                                               GetSpecialMode(static_cast<int>(id)), data, size));
}

void CXmlFlash::ReadBodies(const char* root, void (CXmlFlash::*readKey)(unsigned int id, unsigned int size)) {
    m_xml.ResetPosition();
    // When the root is missing, bodies are searched for on the document level.
    if (m_xml.FindElement(root)) m_xml.EnterElement();
    while (m_xml.FindElement("body")) {
        m_xml.GetAttribute("key_num");
        m_xml.EnterElement();
        while (m_xml.FindElement("key")) {
            m_xml.GetAttribute("name");
            // The id is searched for first and the size after it, so "size" must follow "id"
            // inside a key.
            const uint32_t id = Hex(m_xml.FindChildElementText("id"));
            // A key holds the low 16 bits of its size.
            const auto size = static_cast<uint16_t>(Hex(m_xml.FindChildElementText("size")));
            (this->*readKey)(id, size);
        }
        m_xml.LeaveElement();
    }
}

void CXmlFlash::ReadSimpleKey(unsigned int id, unsigned int size) {
    const std::string value = m_xml.FindChildElementText("value");
    // One extra zero byte, so a key of size 0 still has a valid buffer.
    std::vector<unsigned char> buffer(size + 1, 0);
    // A key whose conversion reports 0 is left out of the pool.
    if (ToHexInto(value, buffer.data(), size) != 0) AddKey(id, buffer.data(), size);
}

long CXmlFlash::read_xml_body_simple() {
    ReadBodies(kSimpleRoot, &CXmlFlash::ReadSimpleKey);
    return KIMG_OK;
}

void CXmlFlash::PlaceFields(unsigned char* key, unsigned int keySize, unsigned int* byteOffset, unsigned int* bitPos) {
    while (m_xml.FindElement("attr")) {
        // The size and bits attributes are read in hexadecimal; a missing attribute gives 0.
        const uint32_t size = Hex(m_xml.GetAttribute("size"));
        const std::string type = m_xml.GetAttribute("type");
        const uint32_t bits = Hex(m_xml.GetAttribute("bits"));
        const unsigned form = _GetAttrDisp(m_xml.GetAttribute("output"));
        const std::string value = m_xml.GetText();
        // A field that does not fit the key is skipped and the position stays.
        if (!plat::Fits(*byteOffset, size, keySize)) continue;
        // The field starts at key + byteOffset and may write into the buffer's kFieldSpill bytes.
        _GetValueHex(value.c_str(), key + *byteOffset, size, type.c_str(), form, bits, *bitPos);
        _updateOffset(size, type.c_str(), bits, byteOffset, bitPos);
    }
}

void CXmlFlash::ReadDetailKey(unsigned int id, unsigned int size) {
    // The extra kFieldSpill zero bytes take a version or bit unit that runs past the key's end;
    // AddKey keeps only size bytes.
    std::vector<unsigned char> buffer(size + kFieldSpill, 0);
    unsigned int byteOffset = 0, bitPos = 0;
    // Inside the key the search continues after "size".
    m_xml.EnterElement();
    while (m_xml.FindElement("struct")) {
        const uint32_t number = Dec(m_xml.GetAttribute("number"));
        m_xml.EnterElement();
        // A number of 0 or 1, or none at all, means the fields sit directly in the struct.
        // Otherwise each "array" child holds one set of fields, and the count of arrays in the XML
        // decides how many are read, not the number.
        if (number <= 1) {
            PlaceFields(buffer.data(), size, &byteOffset, &bitPos);
        } else {
            while (m_xml.FindElement("array")) {
                m_xml.EnterElement();
                PlaceFields(buffer.data(), size, &byteOffset, &bitPos);
                m_xml.LeaveElement();
            }
        }
        m_xml.LeaveElement();
    }
    m_xml.LeaveElement();
    // byteOffset and bitPos carry across structs and arrays, so fields are packed one after
    // another through the whole key.
    AddKey(id, buffer.data(), size);
}

long CXmlFlash::read_xml_body_detail() {
    ReadBodies(kDetailRoot, &CXmlFlash::ReadDetailKey);
    return KIMG_OK;
}

unsigned int CXmlFlash::GetSpecialMode(int id) {
    // Checks run in this order: 0x5A0 is SH, 0x420 is DS, 0x100 is SS and 0x900 is DH.
    if (id >= 0x580 && id <= 0x6FF) return ECK_KEY_KIND_SH;
    if (id >= 0x400 && id <= 0x47F) return ECK_KEY_KIND_DS;
    // These four listed ids would otherwise fall to SS.
    if (id == 365 || id == 525 || id == 593 || id == 1157) return ECK_KEY_KIND_DS;
    // A negative id, which AddKey produces from ids above INT_MAX, is also SS.
    if (id < 0x800) return ECK_KEY_KIND_SS;
    return ECK_KEY_KIND_DH;
}

unsigned int CXmlFlash::_GetAttrDisp(const std::string& output) {
    static constexpr struct {
        const char* text;
        unsigned value;
    } kForms[] = {{"MAC", XML_DISP_MAC}, {"UTF8", XML_DISP_UTF8}, {"ANSI", XML_DISP_ANSI},  {"HEX", XML_DISP_HEX},
                  {"DEC", XML_DISP_DEC}, {"VER", XML_DISP_VER},   {"EQVER", XML_DISP_EQVER}};
    // The match is exact and case-sensitive; any other text gives XML_DISP_NONE, which stores a
    // list in decimal.
    for (const auto& f : kForms)
        if (output == f.text) return f.value;
    return XML_DISP_NONE;
}

void CXmlFlash::_GetValueHex(const char* text, unsigned char* field, unsigned int size, const char* type,
                             unsigned int form, unsigned int bits, unsigned int bitPos) {
    const std::string value = text != nullptr ? text : "";
    const TypeInfo* t = FindType(type);
    // An unknown or missing type reads the value as hex text with its spaces removed.
    if (t == nullptr) {
        ToHexInto(Without(value, ' '), field, size);
        return;
    }
    // The MAC, UTF8, ANSI, VER and EQVER forms apply only to tagUINT08; other types with those
    // forms go to the bit or decimal list branches.
    const bool byteType = std::strcmp(t->name, "tagUINT08") == 0;
    if (byteType && form == XML_DISP_MAC) {
        ToHexInto(Without(value, '-'), field, size);
    } else if (byteType && form == XML_DISP_UTF8) {
        // An empty value leaves the field's bytes as they are.
        if (value.empty()) return;
        const std::string utf8 = AnsiToUtf8(value.c_str());
        std::memcpy(field, utf8.data(), std::min<size_t>(utf8.size(), size));
    } else if (byteType && form == XML_DISP_ANSI) {
        // The text "unknown error" zeroes the field. Any other text is copied raw, cut at size,
        // with no terminator, and a shorter text leaves the rest of the field untouched.
        if (value == "unknown error")
            std::memset(field, 0, size);
        else
            std::memcpy(field, value.data(), std::min<size_t>(value.size(), size));
    } else if (byteType && form == XML_DISP_VER) {
        uint32_t v[4];
        ScanVersion(value.c_str(), 4, 0, v);
        field[0] = static_cast<unsigned char>(10 * (v[0] & 0xFF) + (v[1] & 0xFF));
        field[1] = static_cast<unsigned char>(10 * (v[2] & 0xFF) + (v[3] & 0xFF));
    } else if (byteType && form == XML_DISP_EQVER) {
        uint32_t v[2];
        ScanVersion(value.c_str(), 2, 2, v);
        // "V1.2" gives 0x12 and "V3.15" gives 63.
        field[0] = static_cast<unsigned char>(16 * (v[0] & 0xFF) + (v[1] & 0xFF));
    } else if (bits != 0) {
        // A bit field's value is always read in decimal.
        AddBits(field, *t, Dec(value), bitPos);
    } else {
        // Only the HEX form reads the pieces in base 16.
        StoreList(value, field, size, *t, form == XML_DISP_HEX ? 16 : 10);
    }
}

void CXmlFlash::_updateOffset(unsigned int size, const char* type, unsigned int bits, unsigned int* byteOffset,
                              unsigned int* bitPos) {
    // A whole field moves past its size and drops any partly filled bit unit.
    if (bits == 0) {
        *byteOffset += size;
        *bitPos = 0;
        return;
    }
    // A bit unit of u bytes holds 8u bits.
    const unsigned u = static_cast<unsigned>(CShdFun::KShd_AttrAlign(type != nullptr ? type : ""));
    *bitPos += bits;
    *byteOffset += u * (*bitPos / (8 * u));
    *bitPos %= 8 * u;
}

long CXmlFlash::RemoveInvalidData(unsigned char* image, unsigned int* length) {
    const unsigned int full = *length;
    unsigned int last = full;  // the offset past the last byte that is not 0xFF
    while (last > 0 && image[last - 1] == 0xFF) --last;
    if (last == 0) {
        *length = std::min(full, kKiB);
        return KIMG_OK;
    }
    // The block of the last data byte stays, and so does the next one when that byte ends its block.
    const uint64_t blocks = (uint64_t{last} + kKiB) / kKiB;
    *length = static_cast<unsigned int>(std::min<uint64_t>(full, blocks * kKiB));
    return KIMG_OK;
}

long CXmlFlash::packet_kfi_file(const char* path) {
    // The pool is reset before the addresses below are set.
    m_pool.InitPool();
    const _tagECKGlobalInfo& g = *m_info;
    m_pool.SetMainPoolAddr(g.main_addr);
    m_pool.SetBackupPoolAddr(g.backup_addr);
    // Pool addresses wrap at 32 bits as the head's offsets do; PacketPool refuses any that pass
    // the image.
    m_pool.SetSSPoolAddr(g.main_addr + g.ss_addr);
    m_pool.SetSHPoolAddr(g.main_addr + g.sh_addr);
    m_pool.SetDSPoolAddr(g.main_addr + g.ds_addr);
    m_pool.SetDHPoolAddr(g.main_addr + g.dh_addr);
    m_pool.SetEncrypt(g.encryption);
    // Runs after every address is set and before the checks below read the pool sizes.
    m_pool.RecalcMallocSize();

    // At most 65535 KiB, so the product fits in 32 bits; total_size 64 gives 65536 bytes.
    const unsigned int capacity = unsigned{g.total_size} * kKiB;
    // A total size of 0 fails here.
    if (capacity < CFiHeader::kGlobalInfoSize || m_pool.GetMainPoolEndAddr() > capacity) {
        KimgErrorLine("ERROR: The pools do not fit the image size of %u KiB.\n", unsigned{g.total_size});
        return KIMG_FAILED;
    }
    // A pool written over another (or over the global info) would corrupt it.
    const std::vector<Span> spans = Spans(m_pool);
    const Span *first = nullptr, *second = nullptr;
    if (FindOverlap(spans, &first, &second)) {
        KimgErrorLine("ERROR: The %s and the %s overlap.\n", first->what, second->what);
        return KIMG_FAILED;
    }
    // The image starts as all 0xFF, so gaps between pools stay 0xFF, and RemoveInvalidData trims
    // them off the end.
    std::vector<unsigned char> image(size_t{capacity} + 4, 0xFF);
    unsigned int length = 0;
    m_header.PacketHeader(image.data(), &length);
    // Whatever length PacketHeader reports, PacketPool is given kGlobalInfoSize.
    length = CFiHeader::kGlobalInfoSize;
    const long r = m_pool.PacketPool(image.data(), &length, capacity);
    if (r != 0) {
        KimgErrorLine("ERROR: Packet pool is failed.\n");
        return r;
    }
    // The file holds every pool where the head places it, also past the packer's own layout;
    // PacketPool has checked that each lies in the image.
    length = static_cast<unsigned int>(std::max<uint64_t>(length, SpansEnd(spans)));
    RemoveInvalidData(image.data(), &length);
    // A null path fails like a failed write.
    if (path == nullptr || !plat::ReplaceFile(path, image.data(), length)) {
        KimgErrorLine("ERROR: Save file is failed.\n");
        return KIMG_FAILED;
    }
    return KIMG_OK;
}
