/*
 * Keeps one process-wide map from COM number to a test link factory and its description, guarded
 * by a single mutex, and routes OpenComLink through it. RegisterLinkFactory and
 * UnregisterLinkFactory edit the map, either directly or through a ScopedComLink's lifetime.
 * OpenComLink copies the matching factory under the lock and calls it after the lock is released.
 * When no entry exists, it opens a SerialPort instead.
 */
#include "platform/devicelink.h"

#include <map>
#include <mutex>

#include "platform/comports.h"
#include "platform/serialport.h"

namespace plat {
namespace {

struct Entry {
    std::string description;
    LinkFactory factory;
};

struct Registry {
    std::mutex mutex;
    std::map<unsigned, Entry> entries;
};

// A function-local static is built on first use, so registrations made from other static
// initializers still find a constructed registry.
Registry& Links() {
    static Registry r;
    return r;
}

}  // namespace

DeviceLink::~DeviceLink() = default;

bool RegisterLinkFactory(unsigned comNumber, const std::string& description, LinkFactory factory) {
    if (comNumber == 0 || comNumber > kMaxComNumber || !factory) return false;
    Registry& r = Links();
    std::lock_guard<std::mutex> lock(r.mutex);
    // emplace does not overwrite, so a second registration of a taken number returns false and the
    // first factory stays.
    return r.entries.emplace(comNumber, Entry {description, std::move(factory)}).second;
}

void UnregisterLinkFactory(unsigned comNumber) {
    Registry& r = Links();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.entries.erase(comNumber);
}

bool LinkFactoryRegistered(unsigned comNumber) {
    Registry& r = Links();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.entries.count(comNumber) != 0;
}

std::vector<std::pair<unsigned, std::string>> RegisteredLinkFactories() {
    Registry& r = Links();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::pair<unsigned, std::string>> out;
    // std::map iterates in ascending key order, so the list comes out sorted by COM number.
    for (const auto& [number, entry] : r.entries) out.emplace_back(number, entry.description);
    return out;
}

std::unique_ptr<DeviceLink> OpenComLink(unsigned comNumber, uint32_t baud, int* result) {
    int ignored = 0;
    // code aliases either the caller's int or a local, so the assignments below need no null
    // checks.
    int& code = result != nullptr ? *result : ignored;
    LinkFactory factory;
    {
        Registry& r = Links();
        std::lock_guard<std::mutex> lock(r.mutex);
        auto it = r.entries.find(comNumber);
        // The copy keeps the factory callable even if another thread unregisters the number while
        // it runs.
        if (it != r.entries.end()) factory = it->second.factory;
    }
    if (factory) {
        // Called outside the lock: a factory may look at the registry itself.
        code = kSerialFailed;
        std::unique_ptr<DeviceLink> link = factory(baud, &code);
        if (!link && code == kSerialOk) code = kSerialFailed;
        // Together with the line above, this keeps link and code consistent: a null link never
        // reports success, and a failure code never returns a link.
        if (code != kSerialOk) link.reset();
        return link;
    }
    auto port = std::make_unique<SerialPort>();
    code = port->OpenCom(comNumber, baud);
    if (code != kSerialOk) return nullptr;
    return port;
}

ScopedComLink::ScopedComLink(unsigned comNumber, const std::string& description, LinkFactory factory)
    : comNumber_(comNumber), registered_(RegisterLinkFactory(comNumber, description, std::move(factory))) {}

ScopedComLink::~ScopedComLink() {
    if (registered_) UnregisterLinkFactory(comNumber_);
}

}  // namespace plat
