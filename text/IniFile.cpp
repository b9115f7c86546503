/*
 * Holds an INI document as its lines: a preamble plus sections, where each kept line stores its
 * original text and, for key lines inside a section, the parsed key and value. SetText splits and
 * parses file text, and Text joins the stored line texts back with the detected line break, so
 * lines that are never written come back unchanged. Reads go through FindSection, via a map from
 * upper-cased name to the first matching section, and then FindKey. Writes replace a whole line or
 * insert one, creating sections through SectionForWrite. Saving writes a temporary file and
 * renames it over the target.
 */
#include "text/IniFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "text/Strings.h"

namespace tessel::text {
namespace fs = std::filesystem;

namespace {

FileResult Failure(std::string error) {
    return FileResult{false, std::move(error)};
}

// Callers zero errno before the stream operation, so a non-zero value belongs to that operation; a
// stream can fail without setting errno, which gives the generic text.
std::string ErrnoText() {
    return errno != 0 ? std::strerror(errno) : "I/O error";
}

// A name no other writer of the same file uses at the same time.
fs::path TemporaryBeside(const fs::path& target) {
    static constexpr char kHex[] = "0123456789abcdef";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uint64_t r = rng();
    std::string suffix = ".tmp";
    // Takes the low 48 bits of one random draw as 12 hex digits. The engine is seeded once per
    // thread, so threads do not share its state.
    for (int i = 0; i < 12; ++i, r >>= 4) suffix += kHex[r & 15];
    fs::path tmp = target;
    tmp += suffix;
    return tmp;
}

FileResult WriteWhole(const fs::path& path, const std::string& text) {
    // Cleared so that ErrnoText cannot report an error left by earlier, unrelated calls.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return Failure(ErrnoText());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Flushing before the check makes a failed write of buffered data show up here, not only at
    // close.
    out.flush();
    if (!out) return Failure(ErrnoText());
    out.close();
    if (!out) return Failure(ErrnoText());
    return {};
}

// For prefix "Item": "Item12" and "Item007" match, while "Item" (no digits) and "Item1a" do not.
bool IsListKey(std::string_view key, std::string_view prefix) {
    return key.size() > prefix.size() && StartsText(prefix, key) &&
           key.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos;
}

}  // namespace

IniFile::IniFile(fs::path fileName) : fileName_(std::move(fileName)) {
    loadResult_ = Load();
}

FileResult IniFile::Load() {
    // Clearing first means a failed read leaves an empty document rather than stale content.
    Clear();
    std::error_code ec;
    // A failed existence check also counts as a missing file here, giving an empty document and
    // success.
    if (!fs::exists(fileName_, ec)) return loadResult_ = {};
    errno = 0;
    std::ifstream in(fileName_, std::ios::binary);
    if (!in) return loadResult_ = Failure(ErrnoText());
    std::ostringstream content;
    content << in.rdbuf();
    // Only a hard read error (badbit) is treated as failure.
    if (in.bad()) return loadResult_ = Failure(ErrnoText());
    SetText(content.str());
    return loadResult_ = {};
}

FileResult IniFile::UpdateFile() const {
    return SaveAs(fileName_);
}

FileResult IniFile::SaveAs(const fs::path& fileName) const {
    if (fileName.empty()) return Failure("No file name");
    // The temporary file sits beside the target, so the later rename stays within one directory.
    const fs::path tmp = TemporaryBeside(fileName);
    FileResult written = WriteWhole(tmp, Text());
    std::error_code ec;
    if (!written) {
        // A partly written temporary file is removed, and the target is never touched.
        fs::remove(tmp, ec);
        return written;
    }
    // The new file keeps the permissions the old one had.
    const auto status = fs::status(fileName, ec);
    if (!ec && fs::exists(status)) fs::permissions(tmp, status.permissions(), ec);
    // rename clears ec when it succeeds, so an error left by status or permissions does not fail
    // the save; only the rename's own result decides.
    fs::rename(tmp, fileName, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return Failure(ec.message());
    }
    return {};
}

IniFile::Line IniFile::ParseLine(std::string text, bool inSection) {
    Line line{std::move(text), {}, {}};
    // Preamble lines never become key lines, even when they contain '='.
    if (!inSection) return line;
    const std::string trimmed = Trim(line.text);
    if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') return line;
    const std::size_t eq = trimmed.find('=');
    // Lines with no '=' keep an empty key; they are kept for output but never found as keys.
    if (eq == std::string::npos) return line;
    line.key = Trim(std::string_view(trimmed).substr(0, eq));
    // A line such as "=x" has an empty key after trimming, so its value is left empty and it
    // counts as a non-key line.
    if (!line.key.empty()) line.value = Trim(std::string_view(trimmed).substr(eq + 1));
    return line;
}

void IniFile::SetText(std::string_view text) {
    Clear();
    // One CRLF anywhere makes CRLF the line break used for every line on output.
    lineBreak_ = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    std::size_t start = 0;
    // The loop ends when start reaches the end, so a final newline adds no empty line; Text adds a
    // break after every line, so text without a final newline gains one.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string raw(text.substr(start, end - start));
        // Strips the CR of CRLF so keys and values never end in it; the break is restored from
        // lineBreak_ on output.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        start = end + 1;
        const std::string trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed[0] == '[') {
            const std::size_t close = trimmed.find(']');
            // The name is the trimmed text between '[' and the first ']', or everything after '['
            // when there is no ']'. "[ Main ] ;x" gives close 7 and substr(1, 6) " Main ", so the
            // name is "Main"; the raw header keeps the rest.
            sections_.push_back({Trim(std::string_view(trimmed).substr(1, close == std::string::npos
                                                                             ? std::string::npos
                                                                             : close - 1)),
                                 raw,
                                 {}});
            continue;
        }
        // Lines before the first header go to the preamble, and every later line belongs to the
        // most recent section.
        auto& lines = sections_.empty() ? preamble_ : sections_.back().lines;
        lines.push_back(ParseLine(std::move(raw), !sections_.empty()));
    }
    RebuildIndex();
}

std::string IniFile::Text() const {
    std::string out;
    auto add = [&](const std::string& line) {
        out += line;
        out += lineBreak_;
    };
    for (const Line& line : preamble_) add(line.text);
    for (const Section& section : sections_) {
        add(section.header);
        for (const Line& line : section.lines) add(line.text);
    }
    return out;
}

void IniFile::Clear() {
    preamble_.clear();
    sections_.clear();
    sectionIndex_.clear();
}

void IniFile::RebuildIndex() {
    sectionIndex_.clear();
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        // emplace does not overwrite, so with duplicate names the index keeps the first section.
        sectionIndex_.emplace(UpperCase(sections_[i].name), i);
    }
}

// ---- Lookup ----------------------------------------------------------------

const IniFile::Section* IniFile::FindSection(std::string_view name) const {
    const auto it = sectionIndex_.find(UpperCase(Trim(name)));
    return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

IniFile::Section* IniFile::FindSection(std::string_view name) {
    // The object is non-const here, so casting away the const of the shared lookup result is well
    // defined.
    return const_cast<Section*>(std::as_const(*this).FindSection(name));
}

IniFile::Section& IniFile::SectionForWrite(std::string_view name) {
    if (Section* s = FindSection(name)) return *s;
    // A blank line before a new section keeps the file readable.
    const std::vector<Line>& last = sections_.empty() ? preamble_ : sections_.back().lines;
    // Nothing is inserted when the document is completely empty, so a first section starts on the
    // first line.
    const bool hasContent = !sections_.empty() || !last.empty();
    // A blank line is added when the previous block ends in text, or when it is a section with no
    // lines at all.
    if (hasContent && (last.empty() || !Trim(last.back().text).empty())) {
        (sections_.empty() ? preamble_ : sections_.back().lines).push_back(Line{});
    }
    const std::string trimmed = Trim(name);
    sections_.push_back({trimmed, "[" + trimmed + "]", {}});
    // FindSection just failed for this name, so the emplace always adds a new entry.
    sectionIndex_.emplace(UpperCase(trimmed), sections_.size() - 1);
    return sections_.back();
}

const IniFile::Line* IniFile::FindKey(std::string_view section, std::string_view key) const {
    const Section* s = FindSection(section);
    if (!s) return nullptr;
    const std::string wanted = Trim(key);
    for (const Line& line : s->lines) {
        // Lines with an empty key are skipped, and only the first matching key of the first
        // section with that name is ever returned.
        if (!line.key.empty() && SameText(line.key, wanted)) return &line;
    }
    return nullptr;
}

// ---- Reading ---------------------------------------------------------------

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view fallback) const {
    const Line* line = FindKey(section, key);
    return line ? line->value : std::string(fallback);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t fallback) const {
    const Line* line = FindKey(section, key);
    return line ? StrToIntDef(line->value, fallback) : fallback;
}

std::int64_t IniFile::ReadInt64(std::string_view section, std::string_view key,
                                std::int64_t fallback) const {
    const Line* line = FindKey(section, key);
    return line ? StrToInt64Def(line->value, fallback) : fallback;
}

double IniFile::ReadFloat(std::string_view section, std::string_view key, double fallback) const {
    const Line* line = FindKey(section, key);
    return line ? StrToFloatDef(line->value, fallback) : fallback;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const {
    const Line* line = FindKey(section, key);
    if (!line) return fallback;
    // Reads the value as an integer, so "true" gives the fallback while "$10" or "-1" give true.
    const auto v = TryStrToInt64(line->value);
    return v ? *v != 0 : fallback;
}

TDateTime IniFile::ReadDateTime(std::string_view section, std::string_view key,
                                TDateTime fallback) const {
    const Line* line = FindKey(section, key);
    return line ? StrToDateTimeDef(line->value, fallback) : fallback;
}

bool IniFile::SectionExists(std::string_view section) const {
    return FindSection(section) != nullptr;
}

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return FindKey(section, key) != nullptr;
}

std::vector<std::string> IniFile::ReadSections() const {
    std::vector<std::string> names;
    for (const Section& s : sections_) {
        // A name is listed only at its first occurrence, the one that FindSection returns.
        if (FindSection(s.name) == &s) names.push_back(s.name);
    }
    return names;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : ReadSectionValues(section)) keys.push_back(key);
    return keys;
}

std::vector<std::pair<std::string, std::string>> IniFile::ReadSectionValues(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> values;
    const Section* s = FindSection(section);
    if (!s) return values;
    for (const Line& line : s->lines) {
        // A repeated key is hidden behind its first occurrence.
        if (!line.key.empty() && FindKey(section, line.key) == &line) {
            values.emplace_back(line.key, line.value);
        }
    }
    return values;
}

std::vector<std::string> IniFile::ReadList(std::string_view section,
                                           std::string_view prefix) const {
    std::vector<std::string> values;
    // Stops at the first missing index: with Item0 and Item2 present, only Item0's value is
    // returned.
    for (std::size_t n = 0;; ++n) {
        const Line* line = FindKey(section, std::string(prefix) + std::to_string(n));
        if (!line) break;
        values.push_back(line->value);
    }
    return values;
}

// ---- Writing ---------------------------------------------------------------

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) {
    const std::string name = Trim(key);
    const std::string text = Trim(value);
    // The replacement line is rebuilt as "key=value", so the original spacing around '=' is not
    // kept.
    Line fresh{name + "=" + text, name, text};
    if (const Line* found = FindKey(section, key)) {
        *const_cast<Line*>(found) = std::move(fresh);
        return;
    }
    // New keys go after the section's last non-blank line, so the blank
    // lines that separate it from the next section stay after it.
    std::vector<Line>& lines = SectionForWrite(section).lines;
    auto pos = lines.end();
    while (pos != lines.begin() && Trim(std::prev(pos)->text).empty()) --pos;
    lines.insert(pos, std::move(fresh));
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value) {
    WriteString(section, key, IntToStr(value));
}

void IniFile::WriteInt64(std::string_view section, std::string_view key, std::int64_t value) {
    WriteString(section, key, IntToStr(value));
}

void IniFile::WriteFloat(std::string_view section, std::string_view key, double value) {
    WriteString(section, key, FloatToStr(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    // Written as 1/0, which ReadBool reads back through its integer parse.
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::WriteDateTime(std::string_view section, std::string_view key, TDateTime value) {
    WriteString(section, key, DateTimeToStr(value));
}

void IniFile::EraseSection(std::string_view section) {
    const std::string name = Trim(section);
    // Every section with this name is removed, not just the first; the index is rebuilt because
    // the positions shift.
    std::erase_if(sections_, [&](const Section& s) { return SameText(s.name, name); });
    RebuildIndex();
}

void IniFile::DeleteKey(std::string_view section, std::string_view key) {
    const std::string wanted = Trim(key);
    for (Section& s : sections_) {
        // Every section with this name is scanned, and all copies of the key are removed. Sections
        // keep their positions, so the index needs no rebuild.
        if (!SameText(s.name, Trim(section))) continue;
        std::erase_if(s.lines, [&](const Line& line) {
            return !line.key.empty() && SameText(line.key, wanted);
        });
    }
}

void IniFile::WriteList(std::string_view section, std::string_view prefix,
                        const std::vector<std::string>& values) {
    // Every prefix<n> key goes, whatever n and gaps, so no stale entry can
    // follow the new dense run; other keys of the section stay.
    for (Section& s : sections_) {
        if (!SameText(s.name, Trim(section))) continue;
        // Only lines whose key is the prefix followed by digits go; a line with an empty key never
        // matches because its length does not exceed the prefix.
        std::erase_if(s.lines, [&](const Line& line) { return IsListKey(line.key, prefix); });
    }
    for (std::size_t n = 0; n < values.size(); ++n) {
        // WriteString creates the section when it does not exist, so an empty values list on a
        // missing section writes nothing and adds no section.
        WriteString(section, std::string(prefix) + std::to_string(n), values[n]);
    }
}

FileResult UpdateIniKey(const fs::path& fileName, std::string_view section,
                        std::string_view key, std::string_view value) {
    IniFile ini(fileName);
    // A file that cannot be read is never overwritten. A missing file loads as empty, so the write
    // and save below create it.
    if (!ini.LoadResult()) return ini.LoadResult();
    ini.WriteString(section, key, value);
    return ini.UpdateFile();
}

}  // namespace tessel::text
