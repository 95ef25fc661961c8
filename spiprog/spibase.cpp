/*
 * Holds the bridge index and flash identity for the SPI classes, and builds command frames. Every
 * transfer goes through spi_write(buf, len), which streams one full-duplex frame over
 * USBIO_StreamSPI4. The reply overwrites buf, which is why the read helpers fill it first with an
 * opcode, an address and 0xFF filler.
 */
#include "spiprog/spibase.h"

#include <cstring>
#include <vector>

#include "internal/flashsize.h"
#include "internal/spinor.h"
#include "usbiox/usbiox.h"

namespace {

constexpr unsigned kChipSelect = 0x80;
constexpr int kTries = 3;

// Big-endian 24-bit address in buf[1..3]: 0x123456 gives 0x12, 0x34, 0x56; bits above 24 are
// dropped.
void PutAddress(unsigned char* buf, unsigned int address) {
    buf[1] = static_cast<unsigned char>(address >> 16);
    buf[2] = static_cast<unsigned char>(address >> 8);
    buf[3] = static_cast<unsigned char>(address);
}

}  // namespace

CspiBase::CspiBase() : m_nIndex(0), m_nFlashSize(0), m_nManufacturerId(0), m_nCpId(0) {}

CspiBase::~CspiBase() = default;

void CspiBase::SetIndex(int index) { m_nIndex = index; }

void CspiBase::SetCP(unsigned short cpId) { m_nCpId = cpId; }

int CspiBase::GetFlashSize() { return static_cast<int>(m_nFlashSize); }

bool CspiBase::ParseMid(unsigned char* id) {
    int kib = FlashSizeFromJedecId(id);
    if (kib == 0) {
        m_nFlashSize = 0;
        return false;
    }
    // Example: a size rule result of 4096 KiB stores 4194304 bytes. The maker byte changes only
    // for a known id.
    m_nFlashSize = static_cast<unsigned int>(kib) * 1024u;
    m_nManufacturerId = id[0];
    return true;
}

void CspiBase::spi_packet(unsigned char* buf, unsigned char op, unsigned int n) {
    buf[0] = op;
    std::memset(buf + 1, 0xFF, n);
}

void CspiBase::spi_packet(unsigned char* buf, unsigned char op, unsigned int address, unsigned int n) {
    buf[0] = op;
    PutAddress(buf, address);
    std::memset(buf + spinor::kAddressedHeader, 0xFF, n);
}

long CspiBase::spi_write(unsigned char* buf, unsigned int len) {
    // A failed try may have overwritten the frame with received bytes: each try sends the original.
    std::vector<unsigned char> frame(buf, buf + len);
    for (int i = 0; i < kTries; ++i) {
        if (i > 0) std::memcpy(buf, frame.data(), len);
        // A nonzero result from the bridge means the transfer is done, and this returns 0; after
        // three zero results it returns 1.
        if (USBIO_StreamSPI4(static_cast<unsigned>(m_nIndex), kChipSelect, len, buf) != 0) return 0;
    }
    return 1;
}

long CspiBase::spi_read(unsigned char* buf, unsigned int len) { return spi_write(buf, len); }

long CspiBase::spi_write(unsigned char op, unsigned char* buf, unsigned int len) {
    buf[0] = op;
    return spi_write(buf, len);
}

long CspiBase::spi_write(unsigned char op, unsigned int address, unsigned char* buf, unsigned int len) {
    buf[0] = op;
    PutAddress(buf, address);
    return spi_write(buf, len);
}

long CspiBase::spi_read(unsigned char op, unsigned char* buf, unsigned int len) {
    // The opcode byte plus len-1 filler bytes make len in all; len 0 or 1 gives no filler.
    spi_packet(buf, op, len > 1 ? len - 1 : 0);
    return spi_write(buf, len);
}

long CspiBase::spi_read(unsigned char op, unsigned int address, unsigned char* buf, unsigned int len) {
    // The header plus filler totals len; len not above the header gives no filler.
    spi_packet(buf, op, address, len > spinor::kAddressedHeader ? len - spinor::kAddressedHeader : 0);
    return spi_write(buf, len);
}
