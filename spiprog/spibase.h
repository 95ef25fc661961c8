#pragma once
// Bridge device index, flash identification results, SPI packet helpers and raw transfers.

#include "spiprog/export.h"

class WYRLINK_API CspiBase {
public:
    CspiBase();
    ~CspiBase();

    void SetIndex(int index);
    void SetCP(unsigned short cpId);
    int GetFlashSize();
    // Applies the JEDEC size rule to id (maker, type, capacity): a known id stores the size and the
    // maker, an unknown one stores size 0; true when known.
    bool ParseMid(unsigned char* id);

protected:
    // op, then n bytes 0xFF; op, a 24-bit big-endian address, then n bytes 0xFF. Nothing is sent.
    void spi_packet(unsigned char* buf, unsigned char op, unsigned int n);
    void spi_packet(unsigned char* buf, unsigned char op, unsigned int address, unsigned int n);
    // One full-duplex frame of len bytes of buf, tried up to three times; 0 done, 1 failed.
    long spi_write(unsigned char* buf, unsigned int len);
    long spi_read(unsigned char* buf, unsigned int len);
    // buf[0] = op (and buf[1..3] = address), the caller's data follows; len bytes are sent.
    long spi_write(unsigned char op, unsigned char* buf, unsigned int len);
    long spi_write(unsigned char op, unsigned int address, unsigned char* buf, unsigned int len);
    // The same header with 0xFF filler; the reply follows the header in buf.
    long spi_read(unsigned char op, unsigned char* buf, unsigned int len);
    long spi_read(unsigned char op, unsigned int address, unsigned char* buf, unsigned int len);

    int m_nIndex;
    unsigned int m_nFlashSize;
    unsigned char m_nManufacturerId;
    unsigned short m_nCpId;
};
