#pragma once
// The boot-loader flash engine: one device's boot loader over a serial port. It owns the
// boot-loader protocol object and an image-information object that holds the device's global
// partition record and boot-protect record while a transfer runs. Texts go to the protocol
// object's info channel; the engine never calls a routine itself.

#include "engine/export.h"
#include "engine/protocol/tolvane.h"

class CRawInfo;

class VANTRIC_API CFBTEngine {
public:
    CFBTEngine();
    ~CFBTEngine();
    CFBTEngine(const CFBTEngine&) = delete;
    CFBTEngine& operator=(const CFBTEngine&) = delete;

    // Frees the owned objects, closing an open port first; 0 (also when called again).
    int Destory();

    // --- session ---
    int SetParent(void* parent);
    int RegisterCallbackForProgress(ProgressCallback fn, void* context);
    int RegisterCallbackForError(ErrorCallback fn, void* context);
    int RegisterCallbackForInfo(InfoCallback fn, void* context);
    // Port 0 is refused with 1 without touching the protocol object.
    int OpenPort(int port, unsigned int baud);
    // 0 when the port is open.
    int PortIsOpen();
    int ClosePort();
    int SwitchBaudrate(int baud);
    int CheckConnect();

    // --- identification ---
    int GetBootVersion(unsigned char* out);
    int SetFlashSel(unsigned char sel);
    int GetFlashSel(unsigned char* out);
    int GetFlashID(unsigned char* out, unsigned int* length);
    // The chip name without a terminator (10 to 12 characters); the register read's result.
    int GetChipVersion(unsigned char* out);
    // Bytes of flash from the JEDEC id; 0 on failure.
    unsigned int GetFlashSize();
    // The device's boot-protect record into the temp file "protect.bin".
    int GetProtectInfo();

    // --- device keys ---
    int ReadSingleKey(unsigned short id, unsigned short length, unsigned char* buf);
    int WriteSingleKey(unsigned short id, unsigned short length, unsigned char* buf);
    int ReadMACFBT(unsigned char* buf);
    int WriteMACFBT(unsigned char* buf);
    int ReadDeviceName(unsigned char* buf);
    int WriteDeviceName(unsigned char* buf);
    int ReadTemperature(unsigned char* buf);
    int WriteTemperature(unsigned char* buf);
    int ReadTxPowerTable(unsigned char* buf);
    int WriteTxPowerTable(unsigned char* buf);
    int ReadFrequencyOffset(unsigned char* buf);
    int WriteFrequencyOffset(unsigned char* buf);
    int ReadTopUserConfig(unsigned char* buf);
    int WriteTopUserConfig(unsigned char* buf);

    int CheckSDRAM(unsigned char kind, unsigned int value);
    int SoftReset(unsigned char mode);
    int RecoveryFirmware(unsigned char a, unsigned char b);

    // --- image transfer ---
    // type 7: the whole-flash file (whole: from 0 over its length; else the partitions, then the
    // two global records); types 0-6: one partition file with its backup and both tables.
    int WriteImage(char* path, unsigned char type, bool whole);
    // The whole file at address, erased, written and verified.
    int WriteImage2(char* path, unsigned int address);
    // The whole file as register words at address.
    int WriteReg(char* path, unsigned int address);
    // type 7: the whole flash; types 0-6: one partition. out (260 characters) gets the file.
    int ReadImage(char* out, unsigned char type);
    // The partition and file-name tables (1180 bytes) of the device's global record.
    int ReadGlobalPartition(unsigned char* out);
    // The temp file "ECK\key.bin" into the restore-key sector, and back.
    int WriteRestoreKey();
    int ReadRestoreKey();

private:
    int _writeImageNFI(const char* path, bool whole);

    CPtlFbt* m_fbt;
    CRawInfo* m_rawInfo;
};
