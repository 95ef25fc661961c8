#pragma once
// SPI NOR flash facts shared by the SPI programmer and the bridge emulator (not exported): command
// opcodes, status register bits, page and erase sizes, and the JEDEC makers whose ids code the size.

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace spinor {

// Command opcodes.
inline constexpr uint8_t kWriteStatus = 0x01;
inline constexpr uint8_t kPageProgram = 0x02;
inline constexpr uint8_t kWriteDisable = 0x04;
inline constexpr uint8_t kReadStatus = 0x05;
inline constexpr uint8_t kWriteEnable = 0x06;
inline constexpr uint8_t kFastRead = 0x0B;
inline constexpr uint8_t kSectorErase = 0x20;
inline constexpr uint8_t kReadUniqueId = 0x4B;
inline constexpr uint8_t kBlockErase32 = 0x52;
inline constexpr uint8_t kChipErase = 0x60;
inline constexpr uint8_t kReadJedecId = 0x9F;
inline constexpr uint8_t kChipEraseAlt = 0xC7;
inline constexpr uint8_t kBlockErase64 = 0xD8;

// Frame headers: the opcode and a 24-bit big-endian address; a fast read adds one dummy byte.
inline constexpr unsigned kAddressedHeader = 4;
inline constexpr unsigned kFastReadHeader = 5;

// Status register bits.
inline constexpr uint8_t kStatusBusy = 0x01;
inline constexpr uint8_t kStatusWriteEnable = 0x02;
inline constexpr uint8_t kStatusBlockProtect = 0x3C;
inline constexpr uint8_t kStatusProtect = 0x80;

// Program and erase units.
inline constexpr uint32_t kPageSize = 256;
inline constexpr uint32_t kSectorSize = 0x1000;
inline constexpr uint32_t kBlock32Size = 0x8000;
inline constexpr uint32_t kBlock64Size = 0x10000;

// JEDEC ids: maker, type, capacity. These makers code the size in the capacity byte's low nibble
// (64 KiB << nibble); kTypeCodedMaker codes it in the type byte's low five bits (32 KiB << bits).
inline constexpr uint8_t kCapacityCodedMakers[] = {0xC2, 0xC8, 0x51, 0x1C, 0xEF, 0x85, 0x20, 0xD8, 0xB3, 0xCD};
inline constexpr uint8_t kTypeCodedMaker = 0x1F;
// The maker whose chips take kChipEraseAlt for a chip erase; the others take kChipErase.
inline constexpr uint8_t kAltChipEraseMaker = 0x20;

constexpr bool IsCapacityCodedMaker(uint8_t maker) {
    return std::find(std::begin(kCapacityCodedMakers), std::end(kCapacityCodedMakers), maker) !=
           std::end(kCapacityCodedMakers);
}

constexpr uint8_t ChipEraseOpcode(uint8_t maker) { return maker == kAltChipEraseMaker ? kChipEraseAlt : kChipErase; }

// The block an erase opcode clears; 0 for any other opcode.
constexpr uint32_t EraseBlockSize(uint8_t opcode) {
    return opcode == kSectorErase    ? kSectorSize
           : opcode == kBlockErase32 ? kBlock32Size
           : opcode == kBlockErase64 ? kBlock64Size
                                     : 0;
}

// True for the commands whose frame carries an address after the opcode.
constexpr bool IsAddressed(uint8_t opcode) {
    return EraseBlockSize(opcode) != 0 || opcode == kPageProgram || opcode == kFastRead;
}

}  // namespace spinor
