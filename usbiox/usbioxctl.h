#pragma once
// Control interface of the emulated bridge, for tests: bridges and their flash chips, contents
// files, busy times, injected faults, the call log, rule violations and device events.

#include <stddef.h>

#include "usbiox/export.h"

#ifdef __cplusplus
extern "C" {
#endif

#define USBIOXCTL_MAX_BRIDGES 8
#define USBIOXCTL_FOREVER 0xFFFFFFFFu

// Operations whose busy time (in status polls) can be set.
enum USBIOXCTL_BUSY_KIND {
    USBIOXCTL_BUSY_PAGE_PROGRAM = 0,
    USBIOXCTL_BUSY_WRITE_STATUS = 1,
    USBIOXCTL_BUSY_ERASE_4K = 2,
    USBIOXCTL_BUSY_ERASE_32K = 3,
    USBIOXCTL_BUSY_ERASE_64K = 4,
    USBIOXCTL_BUSY_ERASE_CHIP = 5,
    USBIOXCTL_BUSY_KINDS = 6
};

// Back to the start state: bridge 0 present with a 4 MiB chip (JEDEC EF 40 16), erased; no other
// bridge; no faults; empty log and violation list; busy times 0.
USBIOX_API void USBIOXCTL_Reset(void);

// Makes the bridge present with a chip of size bytes that answers the 5-byte JEDEC id (all 0xFF).
// Returns 0 for a bad index or a size that is not a power of two of at least 4 KiB.
USBIOX_API int USBIOXCTL_SetChip(unsigned int index, const unsigned char* jedecId, unsigned int size);
USBIOX_API void USBIOXCTL_SetPresent(unsigned int index, int present);
USBIOX_API void USBIOXCTL_SetCpId(unsigned int index, unsigned short cpId);
// The next count JEDEC id reads answer all 0xFF, as a chip that does not respond.
USBIOX_API void USBIOXCTL_SetSilentIdReads(unsigned int index, unsigned int count);
// Keeps the chip's contents in a file: loaded when it has the chip's size, else created erased;
// every change is written through. 0 when the file cannot be used.
USBIOX_API int USBIOXCTL_SetContentsFile(unsigned int index, const char* path);

// Direct access to the memory, outside the rules (test setup and inspection).
USBIOX_API int USBIOXCTL_ReadMemory(unsigned int index, unsigned int address, unsigned char* out, unsigned int length);
USBIOX_API int USBIOXCTL_WriteMemory(unsigned int index, unsigned int address, const unsigned char* data, unsigned int length);
USBIOX_API void USBIOXCTL_FillMemory(unsigned int index, unsigned char value);

// Status register: bits 2-7 as stored; the read value adds WEL (bit 1) and busy (bit 0).
USBIOX_API void USBIOXCTL_SetStatus(unsigned int index, unsigned char status);
USBIOX_API unsigned char USBIOXCTL_GetStatus(unsigned int index);
// The write-protect pin: asserted, a status write is refused while bit 7 is set.
USBIOX_API void USBIOXCTL_SetWriteProtectPin(unsigned int index, int asserted);
// How many status polls an operation stays busy; USBIOXCTL_FOREVER never ends.
USBIOX_API void USBIOXCTL_SetBusyPolls(unsigned int index, int kind, unsigned int polls);

// Faults: the named call ("USBIO_OpenDevice", "USBIO_StreamSPI4", ...) fails count times after
// skip calls that succeed; 0 for a name that is not a call. A failed transfer is not executed and
// its buffer is overwritten.
USBIOX_API int USBIOXCTL_FailCall(const char* function, unsigned int skip, unsigned int count);
// The same for transfers of one opcode only.
USBIOX_API void USBIOXCTL_FailTransfer(unsigned char opcode, unsigned int skip, unsigned int count);

// State of a bridge: nonzero when open.
USBIOX_API int USBIOXCTL_IsOpen(unsigned int index);

// The call log, one line per call, for example "USBIO_OpenDevice 0", "SPI 0 9F",
// "SPI 0 D8 010000", "SPI 0 02 001000+256", "SPI 0 0B 000000+3840"; failed calls end " failed".
USBIOX_API size_t USBIOXCTL_GetLogCount(void);
// Copies line i (cut to size - 1 characters, terminated); 0 when there is no such line.
USBIOX_API int USBIOXCTL_GetLogLine(size_t i, char* out, size_t size);
USBIOX_API void USBIOXCTL_ClearLog(void);

// Rule violations seen by the chips: a program or erase without write enable or while busy, a
// write to unerased bytes, a page wrap, an unaligned erase, a protected area, a malformed frame.
USBIOX_API size_t USBIOXCTL_GetViolationCount(void);
USBIOX_API int USBIOXCTL_GetViolation(size_t i, char* out, size_t size);
USBIOX_API void USBIOXCTL_ClearViolations(void);

// Calls the notify routine registered for the bridge with event; from a new thread (joined before
// the return) when fromThread is nonzero. 0 when no routine is registered.
USBIOX_API int USBIOXCTL_RaiseEvent(unsigned int index, unsigned long event, int fromThread);

#ifdef __cplusplus
}
#endif
