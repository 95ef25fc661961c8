#pragma once
// Key ids of a key image that have a fixed meaning for the device, and the data sizes the library
// and its callers use for them.

enum ECK_KEY_ID : unsigned short {
    ECK_KEY_ADDRESS = 0x002,
    ECK_KEY_DEVICE_NAME = 0x003,
    ECK_KEY_CLOCK_CONFIG = 0x006,
    ECK_KEY_VERSION = 0x01A,
    ECK_KEY_TEMPERATURE = 0x01D,
    ECK_KEY_USER_CHANGED_NAME = 0x01F,
    ECK_KEY_CODEC_CONFIG = 0x100,
    ECK_KEY_CODEC_DEBUG = 0x102,
    ECK_KEY_DAC_GAIN_CONFIG = 0x103,
    ECK_KEY_DAC_OFFSET = 0x10A,
    ECK_KEY_RF_REGISTER_INIT = 0x143,
    ECK_KEY_TX_POWER_TABLE = 0x146,
    ECK_KEY_CRYSTAL_OFFSET = 0x149,
    ECK_KEY_TOP_USER_CONFIG = 0x180,
    ECK_KEY_BLE_PARAM = 0x240,
};

// Data bytes of the named keys (the room callers give them).
constexpr unsigned ECK_ADDRESS_SIZE = 6;
constexpr unsigned ECK_DEVICE_NAME_SIZE = 64;
constexpr unsigned ECK_USER_NAME_RECORD_SIZE = 65;  // the user changed name record
constexpr unsigned ECK_VERSION_MIN_SIZE = 2;
constexpr unsigned ECK_VERSION_BUFFER_SIZE = 46;  // the room readers give the version key
constexpr unsigned ECK_TEMPERATURE_SIZE_16 = 52;  // form 16
constexpr unsigned ECK_TEMPERATURE_SIZE_4 = 28;   // form 4
constexpr unsigned ECK_CODEC_DEBUG_SIZE = 56;
constexpr unsigned ECK_DAC_OFFSET_SIZE = 74;
constexpr unsigned ECK_TX_POWER_TABLE_SIZE = 176;
constexpr unsigned ECK_CRYSTAL_OFFSET_SIZE = 4;
constexpr unsigned ECK_TOP_USER_CONFIG_SIZE = 64;
