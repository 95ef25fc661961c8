#pragma once
// Edits one key image (".kfi") for the station: loads it, reads and writes its named keys, saves
// it, builds the device's restore-key record from it and copies chosen keys from one image file
// into another. Failures go to the image library's last error text (GetError).
//
// Every key operation works on the held image and gives 1 when none is held.

#include "engine/export.h"

class CFiWrite;

class VANTRIC_API CECKEngine {
public:
    CECKEngine();
    ~CECKEngine();
    CECKEngine(const CECKEngine&) = delete;
    CECKEngine& operator=(const CECKEngine&) = delete;

    // A key image file, or a bare SS pool file, becomes the held image; on failure none is held.
    int LoadImageA(char* path);
    int LoadImageSS(char* path);
    int SaveImage(char* path);

    // The version key's bytes with its version text over their start (out: 46 bytes).
    int GetECKVersion(unsigned char* out);
    // 64 bytes of UTF-8 text each.
    int GetDeviceName(char* out);
    int GetUserChangedName(char* out);
    // The first 64 bytes of the user changed name record; out is written also when the read fails.
    int GetUserChangedNameEx(char* out);
    // 6 bytes; *length (when not null) receives 6.
    int GetDeviceAddress(unsigned char* out, unsigned int* length);
    int GetOffset(unsigned char* out);         // 4 bytes
    int GetTxPowerTable(unsigned char* out);   // 176 bytes
    int GetPOP(unsigned char* out);            // the DAC offset, 74 bytes
    // 52 bytes; *form 16 for the 52-byte form, 4 for the 28-byte one.
    int GetTemperature(unsigned char* out, unsigned int* form);
    int GetCodecDebug(unsigned char* out);     // 56 bytes
    int GetTopUserConfig(unsigned char* out);  // 64 bytes
    // Key id whole into out (room for capacity bytes); *length going in the least size wanted,
    // coming out the key's size.
    int GetSingleKey(unsigned short id, unsigned char* out, unsigned short* length, unsigned int capacity);
    // The 382-byte restore-key record of the held image: each key that can be read with its
    // present flag 1, the others zero with flag 0; sealed.
    void GetRestoreKey(unsigned char* out);

    // Names in the ANSI code page, stored as UTF-8 (cut at 128 bytes).
    int SetDeviceName(char* name);
    int SetUserChangedName(char* name);
    // The first 64 bytes of the user changed name record replaced, its last byte kept.
    int SetUserChangedNameEx(char* name);
    int SetDeviceAddress(unsigned char* address);
    int SetOffset(unsigned char* value);
    int SetTxPowerTable(unsigned char* table);
    int SetPOP(unsigned char* value);
    int SetTemperature(unsigned char* value, unsigned int length);
    int SetCodecDebug(unsigned char* value);
    int SetTopUserConfig(unsigned char* value);

    // Copies the address, device name, crystal offset and Tx power table from the image file src
    // into the image file dst (each when asked), or sets an address or name; the chosen values
    // also go to the out buffers. While an image is held the result goes to a new file
    // "temp/w<n>.kfi" of the program folder, whose path replaces dst (260 characters). 0, or the
    // result of the image library call that failed (1 when a held image has no dst).
    int SaveNewImage(char* src, char* dst, bool copyAddress, unsigned char* addressOut, bool copyName,
                     unsigned char* nameOut, bool copyXtal, unsigned char* xtalOut, bool copyTx,
                     unsigned short* txOut, bool setAddress, unsigned char* address, bool setName, char* name);

    // Converts the XML image description xmlPath into the key image file kfiPath; needs no held
    // image and leaves it alone. 0, or the converter's status.
    int ConvertXmlToKfi(char* xmlPath, char* kfiPath);

    // The process-wide key patch list, shared by every engine; each call holds it alone.
    void SetVersion(unsigned short version);
    int GetVersion();
    int AddKeyItem(unsigned int id, unsigned int size, unsigned char* data);
    // The first item with id: min(size, its size) bytes to out; 0, or 1 when there is none.
    int GetKeyItem(unsigned int id, unsigned int size, unsigned char* out);
    // 0 when the list was written to path, else 1 (also for an empty list).
    int Export(char* path);
    // 0 when path was read (its items and version replace the list's), else 1.
    int Import(char* path);

    // The last failure text (handed out once) into out (256 bytes, zeroed by the caller).
    void GetError(char* out);
    // Releases the held image.
    void Destory();

private:
    int _loadImage(char* path, bool pool);
    // op on the held image, its failure reported as failed; 1 without a held image.
    template <typename... Params, typename... Args>
    int _held(long (CFiWrite::*op)(Params...), const char* failed, Args... args);
    // name in UTF-8 into name128; its byte count.
    static unsigned short _convertName(const char* name, unsigned char* name128);

    CFiWrite* m_image;
};
