#pragma once
// The SPI programmer's front end: opens one bridge, writes an image file into the flash (with size
// check, erase and read-back verify), reads the flash back into "temp" of the current directory and
// forwards the bridge's device events to the parent window.

#include <cstddef>

#include "platform/winmsg.h"
#include "spiprog/export.h"
#include "spiprog/spiimpl.h"
#include "spiprog/sysfile.h"
#include "usbiox/usbiox.h"

// Size of the buffer a caller passes for a read-back path.
constexpr size_t KSPI_PATH_SIZE = 4096;

class WYRLINK_API CspiDriver : public CspiImpl {
public:
    // Holds a reference to the bridge library for its lifetime.
    CspiDriver();
    ~CspiDriver();
    // A copy takes the settings, callbacks and identification, and a library reference of its own;
    // the open bridge stays with the object that opened it.
    CspiDriver(const CspiDriver& other);
    CspiDriver& operator=(const CspiDriver& other);

    // Closes the bridge and releases the library reference; callbacks stay registered.
    void Release();
    // Back to the constructor's settings with a new library reference.
    void initial();

    long OpenDevice(unsigned int index);
    // Closes the bridge this object opened; always 0.
    long CloseDevice(unsigned int index);
    void SetMode(unsigned int mode);
    void SetParent(plat::HWND parent);
    void GetError(char* out);
    bool IsOpen();
    int GetPort();
    // Takes effect at the next OpenDevice.
    void RegisterCallbackForNotifyRoutine(mPUSBIO_NOTIFY_ROUTINE routine);
    // Posts the event as KSPI_MSG_NOTIFY_ROUTINE (wParam the event) to the parent window.
    static void Usb2SpiNotifyRoutine(unsigned long event);

    long WriteFile(const char* path, unsigned int address, bool checkSize, bool erase, bool verify);
    // outPath (null, or KSPI_PATH_SIZE zeroed bytes) receives the read-back file's path.
    long ReadFile(char* outPath);
    long Read(unsigned int address, unsigned int length, char* outPath);

protected:
    long _read(CSysFile* file, unsigned int address, unsigned int length, char* outPath);
    long _compare(CSysFile* a, CSysFile* b);
    long _store_data_file(unsigned int address, CSysFile* file);

private:
    void _closeBridge();

    mPUSBIO_NOTIFY_ROUTINE m_pNotifyRoutine;
    void* m_hLibrary;
};
