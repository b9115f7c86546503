/*
 * Keeps a tree of keys, each holding named string values, in one text file, registry.ini, inside a
 * host directory. Each public operation loads the whole file into a fresh Document and works on
 * that copy; changes are written back in full through Save, so nothing is cached and the file is
 * the only shared state. Key paths are separated by backslashes and normalised, and key paths and
 * value names are compared without regard to ASCII case. Save writes a .tmp file, syncs it,
 * renames it over the target and syncs the directory, so the file is always either the old or the
 * new version. lastError_ holds the text of the last failure.
 */
#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/Files.h"

namespace tessel::platform {

namespace {

constexpr const char* kFileName = "registry.ini";

// Only ASCII A to Z are folded; every other byte compares exactly, whatever the C locale.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

std::string NormaliseKey(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size();) {
        const std::size_t end = std::min(path.find('\\', i), path.size());
        if (end > i) {
            if (!out.empty()) out += '\\';
            out.append(path.substr(i, end - i));
        }
        i = end + 1;
    }
    return out;
}

// Escapes backslash, quote, newline and carriage return so that any value fits on one line;
// Unquote reverses exactly these escapes.
std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

// Reads a quoted string starting at pos; pos ends after the closing quote.
std::optional<std::string> Unquote(std::string_view line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\') {
            if (++pos >= line.size()) return std::nullopt;
            c = line[pos] == 'n' ? '\n' : line[pos] == 'r' ? '\r' : line[pos];
        }
        out += c;
    }
    return std::nullopt;
}

// Accepts only a quoted name, an equals sign and quoted data with no space around the sign,
// followed by nothing but spaces, tabs or carriage returns; Load skips any other line.
bool ParseValueLine(std::string_view line, std::string& name, std::string& data) {
    std::size_t pos = 0;
    auto n = Unquote(line, pos);
    if (!n || pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    auto d = Unquote(line, pos);
    if (!d || line.substr(pos).find_first_not_of(" \t\r") != std::string_view::npos) return false;
    name = std::move(*n);
    data = std::move(*d);
    return true;
}

std::string_view TrimLine(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads interrupted by a signal are retried; on failure error holds errno and the descriptor has
// been closed.
std::optional<std::string> ReadAll(const std::string& path, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Makes the rename that replaced a file survive a crash of the machine.
void SyncDirectory(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

RegistryStore::RegistryStore(std::string hostDirectory) : directory_(std::move(hostDirectory)) {
    // Ensures a trailing slash so that FilePath can append the file name directly.
    if (directory_.empty() || directory_.back() != '/') directory_ += '/';
}

std::string RegistryStore::FilePath() const { return directory_ + kFileName; }

// Clears doc first. A missing file counts as success, giving an empty store with no error text;
// any other read failure returns false.
bool RegistryStore::Load(Document& doc) const {
    doc.clear();
    int error = 0;
    const auto text = ReadAll(FilePath(), error);
    if (!text) {
        lastError_ = error == ENOENT ? std::string() : ErrorText(error);
        return error == ENOENT;  // no file yet: an empty store
    }
    lastError_.clear();
    // Equal to doc.size() means no key is selected, so value lines before the first header are
    // dropped.
    std::size_t current = doc.size();  // none yet
    std::size_t start = 0;
    while (start < text->size()) {
        const std::size_t end = std::min(text->find('\n', start), text->size());
        const std::string_view line = TrimLine(std::string_view(*text).substr(start, end - start));
        start = end + 1;
        // A header needs at least one character between its brackets. Headers that differ only in
        // case or extra backslashes select the same key, so [software\app] after [Software\App]
        // adds to the existing key. A header that normalises to empty selects nothing, so the
        // values under it are ignored.
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            const std::string path = NormaliseKey(line.substr(1, line.size() - 2));
            current = std::find_if(doc.begin(), doc.end(), [&](const Key& k) { return EqualNoCase(k.path, path); }) -
                      doc.begin();
            if (current == doc.size() && !path.empty()) doc.push_back(Key{path, {}});
            if (path.empty()) current = doc.size();
            continue;
        }
        Value v;
        // Duplicate names inside a key are all kept; GetValue returns the first of them.
        if (current < doc.size() && ParseValueLine(line, v.name, v.data)) doc[current].values.push_back(std::move(v));
    }
    return true;
}

bool RegistryStore::Save(const Document& doc) {
    std::string text = "; Tessel registry store\n";
    for (const auto& key : doc) {
        // Key paths are written unquoted inside brackets; SetValue refuses paths containing line
        // breaks so that each header stays on one line.
        text += "[" + key.path + "]\n";
        for (const auto& v : key.values) text += Quote(v.name) + "=" + Quote(v.data) + "\n";
    }
    const std::string target = FilePath();
    const std::string temp = target + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        lastError_ = ErrorText(errno);
        return false;
    }
    int error = 0;
    // errno may still be 0 when write returned 0, so EIO is recorded in that case.
    if (!WriteAll(fd, text)) error = errno ? errno : EIO;
    else if (::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    // The rename happens only after a complete, synced write, so a failed save leaves the previous
    // file untouched and the temporary file is deleted.
    if (!error && ::rename(temp.c_str(), target.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        lastError_ = ErrorText(error);
        return false;
    }
    SyncDirectory(directory_);
    lastError_.clear();
    return true;
}

bool RegistryStore::SetValue(std::string_view keyPath, std::string_view name, std::string_view value) {
    const std::string path = NormaliseKey(keyPath);
    Document doc;
    // Refuses an empty path or one containing a line break. It also gives up when the file cannot
    // be read, so a read error never leads to saving a nearly empty document over the store.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos || !Load(doc)) return false;
    auto key = std::find_if(doc.begin(), doc.end(), [&](const Key& k) { return EqualNoCase(k.path, path); });
    if (key == doc.end()) key = doc.insert(doc.end(), Key{path, {}});
    auto v = std::find_if(key->values.begin(), key->values.end(), [&](const Value& x) { return EqualNoCase(x.name, name); });
    // A new name is appended; an existing value keeps its stored spelling and only its data
    // changes.
    if (v == key->values.end()) key->values.push_back(Value{std::string(name), std::string(value)});
    else v->data = std::string(value);
    return Save(doc);
}

bool RegistryStore::DeleteValue(std::string_view keyPath, std::string_view name) {
    const std::string path = NormaliseKey(keyPath);
    Document doc;
    if (!Load(doc)) return false;
    for (auto& key : doc) {
        if (!EqualNoCase(key.path, path)) continue;
        const auto removed = std::erase_if(key.values, [&](const Value& v) { return EqualNoCase(v.name, name); });
        // Only the first matching key is edited; the call returns false without saving when no
        // value had that name.
        return removed > 0 && Save(doc);
    }
    return false;
}

bool RegistryStore::DeleteKey(std::string_view keyPath) {
    const std::string path = NormaliseKey(keyPath);
    Document doc;
    if (path.empty() || !Load(doc)) return false;
    // Removes the key and all its descendants; matching the prefix plus a backslash keeps App from
    // also removing Application.
    const auto removed = std::erase_if(doc, [&](const Key& k) {
        return EqualNoCase(k.path, path) || StartsWithNoCase(k.path, path + "\\");
    });
    return removed > 0 && Save(doc);
}

std::optional<std::string> RegistryStore::GetValue(std::string_view keyPath, std::string_view name) const {
    const std::string path = NormaliseKey(keyPath);
    Document doc;
    // The file is read again on every call; a missing key or name yields nullopt, as does a read
    // failure.
    if (!Load(doc)) return std::nullopt;
    for (const auto& key : doc) {
        if (!EqualNoCase(key.path, path)) continue;
        for (const auto& v : key.values)
            if (EqualNoCase(v.name, name)) return v.data;
    }
    return std::nullopt;
}

bool RegistryStore::KeyExists(std::string_view keyPath) const {
    const std::string path = NormaliseKey(keyPath);
    Document doc;
    // An empty path never names a key, so it returns false without reading the file.
    return !path.empty() && Load(doc) &&
           std::any_of(doc.begin(), doc.end(), [&](const Key& k) { return EqualNoCase(k.path, path); });
}

std::vector<std::string> RegistryStore::ValueNames(std::string_view keyPath) const {
    const std::string path = NormaliseKey(keyPath);
    Document doc;
    std::vector<std::string> names;
    // Names keep their stored spelling and file order; a missing key or a read failure gives an
    // empty list.
    if (!Load(doc)) return names;
    for (const auto& key : doc)
        if (EqualNoCase(key.path, path))
            for (const auto& v : key.values) names.push_back(v.name);
    return names;
}

}  // namespace tessel::platform
