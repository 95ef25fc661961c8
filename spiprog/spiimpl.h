#pragma once
// SPI NOR flash commands: identification, status and protection, chip and area erase, page
// program, fast read, busy waits, progress and info texts.

#include "spiprog/export.h"
#include "spiprog/spibase.h"
#include "spiprog/spicallbacks.h"

class WYRLINK_API CspiImpl : public CspiBase {
public:
    CspiImpl();
    ~CspiImpl();

    void RegisterCallbackForProgress(ProgressCallback fn, void* context);
    void RegisterCallbackForErrorInfo(InfoCallback fn, void* context);

    // All results: 0 done, 1 failed.
    long ReadMid(unsigned char* out);
    long ReadCPId(unsigned char* out);
    long Erase();
    // Erases every 4 KiB sector the area touches; bytes of those sectors outside the area keep
    // their contents.
    long EraseEx(unsigned int address, unsigned int length);
    long EraseEx(unsigned int length);
    // Programs an erased area, page by page; all-0xFF pieces are not sent.
    long WriteEx(unsigned int address, unsigned char* data, unsigned int length);
    long WriteEx(unsigned char* data, unsigned int length);
    long ReadEx(unsigned int address, unsigned char* buf, unsigned int length);
    long ReadEx(unsigned char* buf, unsigned int length);

protected:
    long ReadStatus(unsigned char* out);
    long WriteStatus(unsigned char* status);
    long SetWriteEnable(int on);
    // Polls the status until the running operation ends; fails when a status read fails or the
    // flash stays busy past a limit that grows with scale.
    long WaitReady(unsigned int scale);
    long EraseBlock(unsigned char op, unsigned int blockSize, unsigned int scale, unsigned int* address,
                    unsigned int* length);
    long WritePage(unsigned int address, unsigned char* data, unsigned int length);
    long ReadSector(unsigned int address, unsigned char* buf, unsigned int length);
    long SetGlobalProtect(int on);
    bool IsMustWrite(unsigned char* data, unsigned int length);
    void SetPos(int percent);
    void SetLog(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

    void* m_pContext;
    ProgressCallback m_pProgressCallback;
    InfoCallback m_pInfoCallback;

private:
    long _setProtect(bool on);
    long _readArea(unsigned int address, unsigned char* buf, unsigned int length);
    long _programArea(unsigned int address, unsigned char* data, unsigned int length, bool report);
    long _eraseSectors(unsigned int address, unsigned int length);
    // The two reply bytes of op into reply; 1 with error's line when the frame fails.
    long _readTwo(unsigned char op, unsigned char* reply, const char* error);
};
