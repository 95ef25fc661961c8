#include "devsim/devicestate.h"

#include "devsim/bootloader.h"
#include "devsim/flashmodel.h"

namespace devsim {

DeviceState::DeviceState(DeviceOptions options)
    : options_(std::move(options)), flash_(std::make_unique<FlashModel>()) {}

DeviceState::~DeviceState() = default;

std::string DeviceState::OpenState() {
    std::string why = CheckOptions(options_);
    if (!why.empty()) return why;
    std::lock_guard<std::mutex> lock(mutex_);
    why = flash_->Open(options_.flashFile, options_.flashSize);
    if (!why.empty()) return why;
    boot_ = std::make_unique<BootLoader>(options_, *flash_, log_);
    return {};
}

void DeviceState::CloseState() {
    std::lock_guard<std::mutex> lock(mutex_);
    flash_->Close();
}

std::vector<uint8_t> DeviceState::FlashDump() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flash_->Dump();
}

std::vector<uint8_t> DeviceState::ReadFlash(uint32_t address, uint32_t length) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint8_t> out(length);
    if (!flash_->Read(address, out.data(), length)) out.clear();
    return out;
}

bool DeviceState::LoadFlash(uint32_t address, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes.size() > UINT32_MAX) return false;
    return flash_->Overwrite(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::optional<std::vector<uint8_t>> DeviceState::Key(uint16_t id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& keys = boot_ ? boot_->Keys() : options_.keys;
    auto it = keys.find(id);
    if (it == keys.end()) return std::nullopt;
    return it->second;
}

void DeviceState::SetKey(uint16_t id, std::vector<uint8_t> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (boot_)
        boot_->SetKey(id, std::move(value));
    else
        options_.keys[id] = std::move(value);
}

std::vector<uint8_t> DeviceState::Otp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ ? boot_->Otp() : std::vector<uint8_t>{};
}

uint8_t DeviceState::FlashSelect() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ ? boot_->FlashSelect() : options_.flashSelect;
}

std::vector<std::vector<uint8_t>> DeviceState::Bindings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ ? boot_->Bindings() : std::vector<std::vector<uint8_t>>{};
}

bool DeviceState::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return boot_ && boot_->Connected();
}

}  // namespace devsim
