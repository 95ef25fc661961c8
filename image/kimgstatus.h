#pragma once
// Status values of the image library's operations; the engine library passes them on unchanged.

enum KIMG_STATUS : long {
    KIMG_OK = 0,
    KIMG_FAILED = 1,
    KIMG_CRC_ERROR = 10,
    KIMG_NO_ROOM = 11,  // or capacity * 65536 + 11 when data passes the partition or the image
    KIMG_FILE_INFO_ERROR = 12,
    KIMG_LOAD_ERROR = 13,
    KIMG_WRITE_ERROR = 14,
    KIMG_SIGN_ERROR = 321,
    KIMG_SIGN_DECRYPT_ERROR = 322,
    KIMG_KEY_HEADER_ERROR = 513,
    KIMG_KEY_OFFSET_ERROR = 514,
};
