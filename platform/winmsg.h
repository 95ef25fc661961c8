#pragma once
// Window messages: registered message names map to process-wide ids, a window handle is a callback
// target, a send calls it synchronously, a post queues it for DispatchPostedMessages.

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/export.h"

namespace plat {

struct WindowTarget;
using HWND = WindowTarget*;
using WindowProc = std::function<intptr_t(unsigned msg, uintptr_t wParam, intptr_t lParam)>;

// Same name (without regard to case), same id; ids lie in 0xC000-0xFFFF. 0 for an empty name.
PLATFORM_API unsigned RegisterWindowMessage(std::string_view name);

PLATFORM_API HWND CreateWindowTarget(WindowProc proc);
// Drops the target and every message still queued for it.
PLATFORM_API void DestroyWindowTarget(HWND hwnd);
PLATFORM_API bool IsWindow(HWND hwnd);

// Calls the target's procedure on this thread; 0 when the handle names no target.
PLATFORM_API intptr_t SendMessage(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam);
// Queues the message; false when the handle names no target.
PLATFORM_API bool PostMessage(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam);
// Delivers the queued messages on the calling thread; returns how many were delivered.
PLATFORM_API size_t DispatchPostedMessages();
// Called after every post (from the posting thread), so an event loop can wake and dispatch.
PLATFORM_API void SetPostNotifier(std::function<void()> notifier);

}  // namespace plat
