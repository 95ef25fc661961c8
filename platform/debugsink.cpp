/*
 * Sends debug text first to an optional in-process capture, then to stderr or to a file chosen by
 * STATION_DEBUG_OUTPUT, with one mutex serializing both.
 */
#include "platform/debugsink.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

DebugCapture& Capture() {
    static DebugCapture capture;
    return capture;
}

void WriteTo(FILE* f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
}

}  // namespace

void OutputDebugString(std::string_view text) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    // The capture runs under the mutex, so it must not call OutputDebugString or SetDebugCapture;
    // the variable is read again on each call.
    if (Capture()) Capture()(std::string(text));
    const char* target = std::getenv("STATION_DEBUG_OUTPUT");
    if (target == nullptr || *target == '\0') return;
    if (std::strcmp(target, "stderr") == 0) {
        WriteTo(stderr, text);
        return;
    }
    // The file is opened for appending and closed on each call; when it cannot be opened, the text
    // is dropped.
    if (FILE* f = std::fopen(target, "ab")) {
        WriteTo(f, text);
        std::fclose(f);
    }
}

void SetDebugCapture(DebugCapture capture) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Capture() = std::move(capture);
}

}  // namespace plat
