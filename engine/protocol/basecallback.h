#pragma once
// The three report channels of a device-protocol object.

#include "engine/protocol/callbacks.h"
#include "engine/protocol/export.h"

class TOLVANE_API CBaseCallback {
public:
    CBaseCallback() = default;
    virtual ~CBaseCallback() = default;
    CBaseCallback(const CBaseCallback&) = delete;
    CBaseCallback& operator=(const CBaseCallback&) = delete;

    // Each registration replaces the channel's routine; a progress registration also forgets the
    // last percent sent, an error registration the error already reported.
    void RegisterCallbackForProgress(ProgressCallback fn, void* context);
    void RegisterCallbackForError(ErrorCallback fn, void* context);
    void RegisterCallbackForInfo(InfoCallback fn, void* context);

    // Formats the text (printf rules, cut at 1023 bytes) and hands it with level to the info
    // routine, on the calling thread.
    void TRACE_INFO(unsigned short level, const char* format, ...) __attribute__((format(printf, 3, 4)));

protected:
    // A new operation: its first percent is sent whatever the last one was.
    void BeginProgress() { lastPercent_ = -1; }
    // Sends percent (0-100) unless it equals the last one sent.
    void ReportProgress(int percent);
    // Sends one error per failure: a second report waits for ClearError.
    void ReportError(int code, int port);
    void ClearError() { errorReported_ = false; }

private:
    ProgressCallback progress_ = nullptr;
    void* progressContext_ = nullptr;
    ErrorCallback error_ = nullptr;
    void* errorContext_ = nullptr;
    InfoCallback info_ = nullptr;
    void* infoContext_ = nullptr;
    int lastPercent_ = -1;
    bool errorReported_ = false;
};
