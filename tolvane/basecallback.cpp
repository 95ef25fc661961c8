/*
 * Forwards progress, error and info reports to callbacks registered with a context pointer, which
 * is passed back on each call; info text is formatted first, and nothing is formatted or sent
 * without an info callback.
 */
#include "engine/protocol/basecallback.h"

#include <cstdarg>
#include <cstdio>

void CBaseCallback::RegisterCallbackForProgress(ProgressCallback fn, void* context) {
    progress_ = fn;
    progressContext_ = context;
    // -1 lies outside the clamped 0–100 range, so the first report after registering is never
    // taken as a repeat.
    lastPercent_ = -1;
}

void CBaseCallback::RegisterCallbackForError(ErrorCallback fn, void* context) {
    error_ = fn;
    errorContext_ = context;
    errorReported_ = false;
}

void CBaseCallback::RegisterCallbackForInfo(InfoCallback fn, void* context) {
    info_ = fn;
    infoContext_ = context;
}

void CBaseCallback::TRACE_INFO(unsigned short level, const char* format, ...) {
    if (info_ == nullptr || format == nullptr) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    info_(text, level, infoContext_);
}

void CBaseCallback::ReportProgress(int percent) {
    if (percent < 0) percent = 0;
    if (percent > 100) percent = 100;
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    if (progress_) progress_(percent, progressContext_);
}

void CBaseCallback::ReportError(int code, int port) {
    // Only the first error after a registration reaches the callback, and later ones are dropped.
    if (errorReported_) return;
    errorReported_ = true;
    if (error_) error_(code, port, errorContext_);
}
