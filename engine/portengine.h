#pragma once
// A raw serial port over the device-protocol library's port object, with the command that sends a
// device from its application to its firmware-update mode. Results: 0 success, 1 failure.

#include "engine/export.h"

class CPtlUart;

class VANTRIC_API CPortEngine {
public:
    CPortEngine();
    ~CPortEngine();
    CPortEngine(const CPortEngine&) = delete;
    CPortEngine& operator=(const CPortEngine&) = delete;

    // COMn at baud; port 0 opens nothing.
    int OpenPort(int port, unsigned int baud);
    // 0 when the port is open.
    int PortIsOpen();
    int ClosePort();
    int Write(unsigned char* buf, unsigned int length, unsigned long* written);
    // Waits at most timeout milliseconds for length bytes.
    int Read(unsigned char* buf, unsigned int length, unsigned long* got, unsigned int timeout);
    // Sends the update-mode frame; 0 only when the device answers "OK" LF CR.
    int EnterDfu();

private:
    CPtlUart* m_uart;
};
