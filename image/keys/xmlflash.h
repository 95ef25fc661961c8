#pragma once
// Converts an XML image description into a key image file (".kfi"): the head fills the global
// info, every key goes to the SS, SH, DS or DH pool by its id, and the pools are packed at the
// head's addresses. Two dialects: "exp_kxml_file" gives each key as hexadecimal text,
// "exp_kxml_detail_file" composes each key from typed fields.

#include <string>

#include "image/export.h"
#include "image/keys/fiheader.h"
#include "image/keys/fipool.h"
#include "image/keys/xmlcursor.h"

// Output forms of a detail field.
enum XML_ATTR_DISP : unsigned int {
    XML_DISP_NONE = 0,
    XML_DISP_MAC = 1,
    XML_DISP_UTF8 = 2,
    XML_DISP_ANSI = 4,
    XML_DISP_HEX = 32,
    XML_DISP_DEC = 64,
    XML_DISP_VER = 128,
    XML_DISP_EQVER = 256,
};

class FIMBREL_API CXmlFlash {
public:
    // A detail field may write up to this many bytes past the key's size (a version or a bit
    // unit at its end); the key buffer has that room and the bytes are not kept.
    static constexpr unsigned kFieldSpill = 4;

    CXmlFlash();
    CXmlFlash(const CXmlFlash&) = delete;
    CXmlFlash& operator=(const CXmlFlash&) = delete;
    ~CXmlFlash();

    // 0, 1 when the description cannot be loaded or its pools do not fit its size or overlap,
    // else the failing step's status. The file holds every pool where the head places it.
    long ConvertXmlToKfi(const char* xmlPath, const char* kfiPath);

protected:
    long load_xml_file(const char* path);
    long read_xml_head();
    long read_xml_body();
    long read_xml_body_simple();
    long read_xml_body_detail();
    long packet_kfi_file(const char* path);
    unsigned int GetSpecialMode(int id);
    unsigned int _GetAttrDisp(const std::string& output);
    // Encodes one field value into field; writes at most size bytes, except a version (2 bytes),
    // an EQVER version (1 byte) and a bit field (its unit), which may pass size by kFieldSpill.
    void _GetValueHex(const char* text, unsigned char* field, unsigned int size, const char* type, unsigned int form,
                      unsigned int bits, unsigned int bitPos);
    void _updateOffset(unsigned int size, const char* type, unsigned int bits, unsigned int* byteOffset,
                       unsigned int* bitPos);
    // Cuts trailing 1 KiB blocks of 0xFF off *length; 0.
    long RemoveInvalidData(unsigned char* image, unsigned int* length);
    void Initial();
    void Release() {}

    CFiHeader m_header;
    CFiPool m_pool;
    CXmlCursor m_xml;
    _tagECKGlobalInfo* m_info;
    int m_detail;

private:
    // Runs readKey for each "key" of each "body" under the top-level element root, with the
    // cursor on the key and its id and size (low 16 bits) read.
    void ReadBodies(const char* root, void (CXmlFlash::*readKey)(unsigned int id, unsigned int size));
    void ReadSimpleKey(unsigned int id, unsigned int size);
    void ReadDetailKey(unsigned int id, unsigned int size);
    // Reads the "attr" fields of the current level into a key of keySize bytes.
    void PlaceFields(unsigned char* key, unsigned int keySize, unsigned int* byteOffset, unsigned int* bitPos);
    // Appends a key (low 16 bits of id and size) to the pool list.
    void AddKey(unsigned int id, const unsigned char* data, unsigned int size);
};
