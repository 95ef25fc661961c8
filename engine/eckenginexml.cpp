// The key image engine's services that need no held image: XML conversion and the process-wide
// key patch list.
#include <climits>
#include <memory>
#include <mutex>
#include <new>

#include "engine/eckengine.h"
#include "image/fimbrel.h"

namespace {

constexpr int kFailed = 1;

// One list from library load to unload. Callers are to use it from one thread at a time; the
// lock keeps a stray second thread from tearing it.
std::mutex g_patchLock;
CUpdatePatch g_patchList;

// Sizes past an int's range cannot be held by an item.
int ItemSize(unsigned int size) { return size > unsigned(INT_MAX) ? -1 : int(size); }

}  // namespace

int CECKEngine::ConvertXmlToKfi(char* xmlPath, char* kfiPath) {
    std::unique_ptr<CXmlFlash> flash;
    try {
        flash = std::make_unique<CXmlFlash>();
    } catch (const std::bad_alloc&) {
        return kFailed;
    }
    return static_cast<int>(flash->ConvertXmlToKfi(xmlPath, kfiPath));
}

void CECKEngine::SetVersion(unsigned short version) {
    std::lock_guard<std::mutex> hold(g_patchLock);
    g_patchList.SetVersion(version);
}

int CECKEngine::GetVersion() {
    std::lock_guard<std::mutex> hold(g_patchLock);
    return g_patchList.GetVersion();
}

int CECKEngine::AddKeyItem(unsigned int id, unsigned int size, unsigned char* data) {
    const int n = ItemSize(size);
    if (n < 0) return kFailed;
    std::lock_guard<std::mutex> hold(g_patchLock);
    return g_patchList.AddKeyItem(static_cast<int>(id), n, data, 0);
}

int CECKEngine::GetKeyItem(unsigned int id, unsigned int size, unsigned char* out) {
    std::lock_guard<std::mutex> hold(g_patchLock);
    return g_patchList.GetKeyItem(static_cast<int>(id), size > unsigned(INT_MAX) ? INT_MAX : int(size), out);
}

int CECKEngine::Export(char* path) {
    std::lock_guard<std::mutex> hold(g_patchLock);
    return g_patchList.Export(path) ? 0 : kFailed;
}

int CECKEngine::Import(char* path) {
    std::lock_guard<std::mutex> hold(g_patchLock);
    return g_patchList.Import(path) ? 0 : kFailed;
}
