#pragma once
// Routines through which the device-protocol objects report progress, serial-port errors and
// texts. Plain functions; the context pointer is handed back unchanged; the result is not used.

typedef int (*ProgressCallback)(int percent, void* context);
typedef int (*ErrorCallback)(int code, int port, void* context);
typedef int (*InfoCallback)(char* text, unsigned short level, void* context);
typedef int (*ReportCallback)(unsigned char item, int value, void* context);

// Level of an info text.
enum TraceLevel : unsigned short {
    TRACE_LEVEL_PROGRESS = 0,
    TRACE_LEVEL_ERROR = 1,
    TRACE_LEVEL_WARNING = 2,
};

// Codes passed to the error routine (0 is never sent: a receiver treats it as "all clear").
constexpr int TOLVANE_ERROR_NOT_FOUND = 2;       // no device behind the port number
constexpr int TOLVANE_ERROR_ACCESS_DENIED = 5;   // the port is held by another opener, or no permission
constexpr int TOLVANE_ERROR_PORT_FAILED = 31;    // the port could not be set up, or went away
constexpr int TOLVANE_ERROR_NO_REPLY = 121;      // the device stopped answering
