#pragma once
// The image loader: tells a file's kind from its extension and its content (renaming a file whose
// extension disagrees with its content), parses it with the matching class and hands out keys by
// id.

#include <string>

#include "image/export.h"
#include "image/keys/imgeeprom.h"
#include "image/keys/imgflash.h"

class FIMBREL_API CFimbrel {
public:
    // Kinds, the low 4 bits of the image type byte.
    enum Kind : unsigned char {
        kKindExtFlash = 0,
        kKindIntFlash = 1,
        kKindEeprom = 2,
        kKindFirmware = 3,
        kKindKeyPool = 15,
    };
    // Image types, the high 4 bits.
    enum Type : unsigned char {
        kTypeKeyImage = 3,
        kTypeWholeFlash = 7,
        kTypePackage = 8,
    };

    CFimbrel();
    CFimbrel(const CFimbrel&) = delete;
    CFimbrel& operator=(const CFimbrel&) = delete;
    ~CFimbrel();

    // Sets kind and type from the file. Every backslash of path becomes "//"; a ".kei" file that
    // holds a key image is renamed ".kfi" and a ".kfi" file that holds an EEPROM image ".kei"
    // (within its folder, never over another file), path following. 0, or the failing step's
    // result (1 when the renamed name is taken).
    long RetrieveImageType(std::string& path);
    // RetrieveImageType on a copy of path, then the parse of its kind.
    long LoadToParse(const char* path);

    // Stores key as the signing key (not for an EEPROM image).
    void SetLocalEncrypt(char* key);
    // The EEPROM info (5 bytes) of an EEPROM image, else the flash init (12 bytes); length may be
    // null. 0.
    long GetInitialParameter(unsigned char* out, unsigned short* length);
    long SetInitialParameter(unsigned char* in, unsigned short length);
    // The first key with id of the parsed image (the EEPROM image's list for EEPROM and key-pool
    // images, else the key image's): *length 0 going in asks for the whole key and
    // becomes its size; a larger request than the key is zero-filled. 0, or 1 (out untouched).
    long GetKeyContext(unsigned short id, unsigned char* out, unsigned int* length);

    // out has room for 64 bytes (device name) and 6 bytes (address); longer keys are cut there.
    long GetDeviceName(unsigned char* out);
    long GetDeviceAddress(unsigned char* out);
    long GetECKVersion(unsigned char* out);
    // out has room for the whole key.
    long GetBLEParam(unsigned char* out);
    long GetClockConfig(unsigned char* out, unsigned int* length);
    long GetRFCRegisterInit(unsigned char* out, unsigned int* length);
    long GetExtraSettings(unsigned char* out, unsigned int* length);
    long GetTxPowerTable(unsigned char* out, unsigned int* length);
    long GetDACGainConfig(unsigned char* out, unsigned int* length);
    long GetTemperatureConfig(unsigned char* out, unsigned int* length);
    long GetCDCDebug(unsigned char* out, unsigned int* length);
    long GetTopUserConfig(unsigned char* out, unsigned int* length);
    // The codec configuration (4 bytes), then the codec debug key (at most 56 bytes); *length :=
    // 4 + the second key's bytes.
    long GetCodecParam(unsigned char* out, unsigned int* length);
    // Key 3 (at most 64 bytes) into out, *length := its size; with convert, out becomes the ANSI
    // text in 64 zeroed bytes and *length 64 for a 64-byte key, else the text's length.
    long GetDeviceNameEx(unsigned char* out, unsigned char* length, bool convert);
    long BackupKeyContext(unsigned short id, char* path);

    void SetChipType(unsigned type) { m_chipType = static_cast<unsigned char>(type); }
    unsigned char GetImageMask() const { return Kind(); }
    unsigned char GetImageType() const { return m_imageType >> 4; }
    bool IsExtFlash() const { return Kind() == kKindExtFlash; }
    bool IsIntFlash() const { return Kind() == kKindIntFlash; }
    bool IseepROM() const { return Kind() == kKindEeprom; }
    bool IsFirmware() const { return Kind() == kKindFirmware; }
    bool IsKey() const { return Kind() == kKindKeyPool; }
    bool IsFlash() const { return IsExtFlash() || IsIntFlash(); }
    bool IsImage() const { return Kind() <= kKindFirmware; }
    bool IsUnkown() const { return false; }
    unsigned int GetImageSize() const;
    // EEPROM image: its chip-select mask; else the key image's encryption setting.
    unsigned short GetChipType();
    unsigned int GetDeviceSize();
    unsigned char GetDeviceType();
    unsigned short GetImageVersion();

private:
    unsigned char Kind() const { return m_imageType & 0x0F; }
    void SetKind(unsigned char kind) { m_imageType = static_cast<unsigned char>((m_imageType & 0xF0) | kind); }
    void SetType(unsigned char type) { m_imageType = static_cast<unsigned char>((m_imageType & 0x0F) | type << 4); }
    // Kind 1 or 0 from the parsed key image header.
    void SetFlashKind();
    // The key id of at most capacity bytes (the whole key when *length is 0).
    long GetKeyBounded(unsigned short id, unsigned char* out, unsigned int* length, unsigned int capacity);

    CImgeepROM m_eeprom;
    CImgFlash m_flash;
    unsigned char m_imageType;
    unsigned char m_chipType;
};
