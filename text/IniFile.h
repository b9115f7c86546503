#pragma once
// An INI document held in memory, loaded from and saved to one file.
//
// Not safe for concurrent use; one thread per instance.
//
// Section and key names match without regard to ASCII case; the first
// occurrence of a repeated section or key is the one read and written.
// Lines are kept as loaded: writing a key replaces only its own line (or adds
// one at the end of its section), so comments, blank lines and lines the
// reader does not understand survive a save. A whole-file rewrite is Clear()
// followed by the writes. Keys and values are stored trimmed of blanks.
//
// Saving writes a temporary file beside the target, flushes it and renames
// it into place, so the target is either the old file or the new one.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "text/Regional.h"

namespace tessel::text {

// The outcome of one load or save; error holds the operating system's text.
struct FileResult {
    bool ok = true;
    std::string error;
    explicit operator bool() const { return ok; }
};

class IniFile {
public:
    IniFile() = default;
    // Loads the file when it exists; a missing or unreadable file gives an
    // empty document (LoadResult() tells which).
    explicit IniFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return fileName_; }
    void SetFileName(std::filesystem::path fileName) { fileName_ = std::move(fileName); }

    // Reads FileName() again, dropping unsaved changes. A missing file is an
    // empty document and counts as success.
    FileResult Load();
    const FileResult& LoadResult() const { return loadResult_; }

    // Writes the document to FileName() (UpdateFile and Save are the same).
    FileResult UpdateFile() const;
    FileResult Save() const { return UpdateFile(); }
    FileResult SaveAs(const std::filesystem::path& fileName) const;

    // The document as file text, and replacing it from text.
    std::string Text() const;
    void SetText(std::string_view text);
    void Clear();

    // Missing key, or (for numbers) a value that does not read as one, gives
    // the fallback.
    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key,
                             std::int32_t fallback) const;
    std::int64_t ReadInt64(std::string_view section, std::string_view key,
                           std::int64_t fallback) const;
    double ReadFloat(std::string_view section, std::string_view key, double fallback) const;
    // Any integer other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    TDateTime ReadDateTime(std::string_view section, std::string_view key,
                           TDateTime fallback) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    void WriteInt64(std::string_view section, std::string_view key, std::int64_t value);
    void WriteFloat(std::string_view section, std::string_view key, double value);
    void WriteBool(std::string_view section, std::string_view key, bool value);  // 1 / 0
    void WriteDateTime(std::string_view section, std::string_view key, TDateTime value);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> ReadSections() const;                      // in file order
    std::vector<std::string> ReadSection(std::string_view section) const;  // key names
    std::vector<std::pair<std::string, std::string>> ReadSectionValues(
        std::string_view section) const;  // key, value in order
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // Numbered lists: prefix0, prefix1, ... up to the first missing key.
    // Blank values are returned as they are; callers decide whether a blank
    // entry ends the list or is skipped. WriteList deletes every prefix<n>
    // key of the section (any n) and writes the entries densely from 0; other
    // keys of the section are kept, so a list may share a section. Callers
    // that own a whole section may EraseSection first.
    std::vector<std::string> ReadList(std::string_view section, std::string_view prefix) const;
    void WriteList(std::string_view section, std::string_view prefix,
                   const std::vector<std::string>& values);

private:
    struct Line {
        std::string text;   // the line as loaded or last written
        std::string key;    // key name for key lines, empty otherwise
        std::string value;  // value for key lines
    };
    struct Section {
        std::string name;
        std::string header;       // the "[name]" line as loaded or written
        std::vector<Line> lines;  // lines after the section header
    };

    const Section* FindSection(std::string_view name) const;
    Section* FindSection(std::string_view name);
    Section& SectionForWrite(std::string_view name);
    const Line* FindKey(std::string_view section, std::string_view key) const;
    static Line ParseLine(std::string text, bool inSection);
    void RebuildIndex();

    std::filesystem::path fileName_;
    std::vector<Line> preamble_;     // lines before the first section
    std::vector<Section> sections_;
    // Upper-cased trimmed name -> first section of that name; kept current
    // by every change to sections_ so large account files stay fast to read.
    std::unordered_map<std::string, std::size_t> sectionIndex_;
    std::string lineBreak_ = "\n";   // kept as found in the loaded file
    FileResult loadResult_;
};

// Sets one key of the file on disk and saves it, leaving everything else in
// the file as it was. Creates the file when it does not exist.
FileResult UpdateIniKey(const std::filesystem::path& fileName, std::string_view section,
                        std::string_view key, std::string_view value);

}  // namespace tessel::text
