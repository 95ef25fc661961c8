/*
 * Keeps one process-wide Registry under a single mutex, holding message-name ids, handle-to-target
 * entries, the post queue and the wake notifier. A handle is the address of its WindowTarget. Send
 * and dispatch hold a shared_ptr copy and call the procedure outside the lock, so a procedure may
 * post, send or destroy targets itself.
 */
#include "platform/winmsg.h"

#include <cctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace plat {

struct WindowTarget {
    WindowProc proc;
};

namespace {

struct Posted {
    HWND hwnd;
    unsigned msg;
    uintptr_t wParam;
    intptr_t lParam;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, unsigned> ids;
    std::map<HWND, std::shared_ptr<WindowTarget>> targets;
    std::deque<Posted> queue;
    std::function<void()> notifier;
};

Registry& Reg() {
    static Registry r;
    return r;
}

constexpr unsigned kFirstRegisteredId = 0xC000;
constexpr unsigned kLastRegisteredId = 0xFFFF;

std::shared_ptr<WindowTarget> Find(HWND hwnd) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.targets.find(hwnd);
    return it == r.targets.end() ? nullptr : it->second;
}

}  // namespace

unsigned RegisterWindowMessage(std::string_view name) {
    if (name.empty()) return 0;
    std::string key;
    // Names are lowercased before lookup, so "Msg" and "MSG" share an id.
    for (char c : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.ids.find(key);
    if (it != r.ids.end()) return it->second;
    // Ids follow the number of names so far: the first name gets 0xC000 and the third 0xC002.
    // After 0x4000 names a new name gets 0.
    unsigned id = kFirstRegisteredId + static_cast<unsigned>(r.ids.size());
    if (id > kLastRegisteredId) return 0;
    r.ids.emplace(key, id);
    return id;
}

HWND CreateWindowTarget(WindowProc proc) {
    auto target = std::make_shared<WindowTarget>();
    target->proc = std::move(proc);
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The target's own address is the handle, so it is unique while the target lives.
    r.targets.emplace(target.get(), target);
    return target.get();
}

void DestroyWindowTarget(HWND hwnd) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.targets.erase(hwnd);
    std::erase_if(r.queue, [hwnd](const Posted& p) { return p.hwnd == hwnd; });
}

bool IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }

intptr_t SendMessage(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    auto target = Find(hwnd);
    if (!target || !target->proc) return 0;
    // The shared_ptr keeps the target alive through this call, even if the procedure destroys its
    // own handle.
    return target->proc(msg, wParam, lParam);
}

bool PostMessage(HWND hwnd, unsigned msg, uintptr_t wParam, intptr_t lParam) {
    std::function<void()> notifier;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.targets.find(hwnd) == r.targets.end()) return false;
        r.queue.push_back(Posted{hwnd, msg, wParam, lParam});
        notifier = r.notifier;
    }
    // The notifier is copied under the lock and called after it is released, so it may itself post
    // or dispatch without deadlocking.
    if (notifier) notifier();
    return true;
}

size_t DispatchPostedMessages() {
    std::deque<Posted> batch;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> lock(r.mutex);
        // Swapping out the queue means messages posted during dispatch wait for the next call
        // instead of extending this loop.
        batch.swap(r.queue);
    }
    size_t delivered = 0;
    for (const Posted& p : batch) {
        // Each handle is looked up again, so a target destroyed after the swap gets none of its
        // messages.
        auto target = Find(p.hwnd);
        if (!target || !target->proc) continue;
        target->proc(p.msg, p.wParam, p.lParam);
        ++delivered;
    }
    return delivered;
}

void SetPostNotifier(std::function<void()> notifier) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.notifier = std::move(notifier);
}

}  // namespace plat
