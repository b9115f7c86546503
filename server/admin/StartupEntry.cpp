/*
 * Keeps the registry value that starts the server with the system, writing it under the Run or
 * RunServices key depending on the NT flag given to the constructor.
 */
#include "server/admin/StartupEntry.h"

#include <utility>

namespace tessel::server::admin {

bool IsNtFamily(std::string_view osName) { return osName.find("NT") != std::string_view::npos; }

StartupEntry::StartupEntry(platform::RegistryStore& registry, bool ntFamily, std::string programPath)
    : registry_(registry), ntFamily_(ntFamily), programPath_(std::move(programPath)) {}

bool StartupEntry::Migrate() {
    // The old value is looked for only under the Run key, whatever the family, but the new value
    // goes to the key for this family.
    if (registry_.GetValue(kRunKey, kOldStartupValue)) {
        registry_.DeleteValue(kRunKey, kOldStartupValue);
        registry_.SetValue(Key(), kStartupValue, programPath_);
    }
    return Exists();
}

bool StartupEntry::Exists() const { return registry_.GetValue(Key(), kStartupValue).has_value(); }

bool StartupEntry::Set(bool launchWithSystem) {
    if (launchWithSystem) return registry_.SetValue(Key(), kStartupValue, programPath_);
    // A failed delete still counts as success when the value is absent afterwards.
    return registry_.DeleteValue(Key(), kStartupValue) || !Exists();
}

}  // namespace tessel::server::admin
