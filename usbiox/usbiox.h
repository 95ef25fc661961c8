#pragma once
// The USB-to-SPI bridge library interface: open, close, stream mode, reset, device notification and
// full-duplex SPI transfers. This build emulates one bridge per index with an SPI NOR flash behind it.

#include "usbiox/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void* USBIO_HANDLE;
#define USBIO_INVALID_HANDLE ((USBIO_HANDLE)-1)

// Called with a device event code; may run on a thread of the library.
typedef void (*mPUSBIO_NOTIFY_ROUTINE)(unsigned long event);

// USBIO_INVALID_HANDLE when the bridge is absent or cannot be opened.
USBIOX_API USBIO_HANDLE USBIO_OpenDevice(unsigned int index);
USBIOX_API void USBIO_CloseDevice(unsigned int index);
// The results below are nonzero on success.
USBIOX_API int USBIO_SetStream(unsigned int index, unsigned int mode);
USBIOX_API int USBIO_SetExclusive(unsigned int index, unsigned int exclusive);
USBIOX_API int USBIO_ResetDevice(unsigned int index);
// deviceId null: any bridge on this index; routine null: no notification.
USBIOX_API int USBIO_SetDeviceNotify(unsigned int index, const char* deviceId, mPUSBIO_NOTIFY_ROUTINE routine);
USBIOX_API unsigned int USBIO_GetDrvVersion(void);
// One chip-select frame: length bytes of buffer are sent and replaced by the bytes received.
USBIOX_API int USBIO_StreamSPI4(unsigned int index, unsigned int chipSelect, unsigned int length, void* buffer);

#ifdef __cplusplus
}
#endif
