#pragma once
// The registry value that starts the server with the system: "Tessel Ftp Server Startup",
// holding the program's full path, under the machine's Run key on NT-family systems and its
// RunServices key on the others.
#include <string>
#include <string_view>

#include "platform/RegistryStore.h"

namespace tessel::server::admin {

inline constexpr std::string_view kRunKey =
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run)";
inline constexpr std::string_view kRunServicesKey =
    R"(HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\RunServices)";
inline constexpr std::string_view kStartupValue = "Tessel Ftp Server Startup";
inline constexpr std::string_view kOldStartupValue = "Ftp Server Startup";

// NT-family systems are those whose operating-system name contains "NT".
bool IsNtFamily(std::string_view osName);

class StartupEntry {
public:
    StartupEntry(platform::RegistryStore& registry, bool ntFamily, std::string programPath);

    // Replaces a value left by the program's former name with the current one, then tells
    // whether the entry exists.
    bool Migrate();
    bool Exists() const;
    // Writes or removes the entry; false when the store could not be changed.
    bool Set(bool launchWithSystem);

private:
    std::string_view Key() const { return ntFamily_ ? kRunKey : kRunServicesKey; }

    platform::RegistryStore& registry_;
    bool ntFamily_;
    std::string programPath_;
};

}  // namespace tessel::server::admin
