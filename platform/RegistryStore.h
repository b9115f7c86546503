#pragma once
// A small key/value store in the manner of the Windows registry, kept in one text file
// ("registry.ini") in a host directory. Several programs may use the same store: every
// operation reads the file afresh, and every change rewrites it through a temporary file
// ("registry.ini.tmp", flushed to disk) renamed over the old one, so a reader sees either
// the old or the new file whole and a failed save leaves the old file as it was.
//
// File format (UTF-8 text, one item per line):
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Run]
//   "Tessel Ftp Server Startup"="C:\\Program Files\\Tessel\\TesselFTPSrv"
// A key line holds the key path in square brackets; each value line below it holds the value
// name and the value as quoted strings joined by "=". Inside quotes a backslash escapes
// "\\", "\"", "\n" (line feed) and "\r" (carriage return). Lines starting with ";" and lines
// that do not parse are ignored (and not kept on the next save). Key paths and value names
// are compared without regard to case and keep the spelling they were created with; runs of
// backslashes in a key path count as one, and leading or trailing ones are dropped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessel::platform {

class RegistryStore {
public:
    explicit RegistryStore(std::string hostDirectory);

    std::string FilePath() const;  // host path of the store file

    // Changes: true once the file has been rewritten. The key is created when missing.
    bool SetValue(std::string_view keyPath, std::string_view name, std::string_view value);
    bool DeleteValue(std::string_view keyPath, std::string_view name);  // false also when absent
    bool DeleteKey(std::string_view keyPath);  // with every subkey; false also when absent

    std::optional<std::string> GetValue(std::string_view keyPath, std::string_view name) const;
    bool KeyExists(std::string_view keyPath) const;
    std::vector<std::string> ValueNames(std::string_view keyPath) const;

    // The system's text for the last failed read or save; empty after a success.
    const std::string& LastError() const { return lastError_; }

private:
    struct Value {
        std::string name;
        std::string data;
    };
    struct Key {
        std::string path;
        std::vector<Value> values;
    };
    using Document = std::vector<Key>;

    bool Load(Document& doc) const;
    bool Save(const Document& doc);

    std::string directory_;
    mutable std::string lastError_;
};

}  // namespace tessel::platform
