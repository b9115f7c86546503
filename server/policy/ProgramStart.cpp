/*
 * Builds and starts the program configured for an event. The command line is split into words, and
 * each word has its event variables replaced in one left-to-right pass. The first word is then
 * mapped from a drive-letter or backslash path to a host path, and the words are started detached
 * or through the Start hook. EventVariablesOf captures the values once; at each "%" the variable
 * table picks the first name that matches. Two log lines bracket the start: first the command as
 * started, then "Execution OK" or the system's reason on one line.
 */
#include "server/policy/ProgramStart.h"

#include <algorithm>
#include <array>
#include <functional>

#include "platform/Files.h"
#include "server/policy/LogEvents.h"
#include "text/Regional.h"
#include "text/Strings.h"

namespace tessel::server::policy {

namespace {

constexpr std::string_view kExecutionOk = "Execution OK";

// Spaces and all control bytes separate words; the unsigned cast keeps bytes of 128 and above, as
// in UTF-8 names, inside words.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The index just after the last \, / or :, so "C:\a\b.txt" gives 5 and "C:name" gives 2.
std::size_t NameStart(std::string_view path) {
    std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string_view::npos ? 0 : slash + 1;
}
std::string FileNameOf(std::string_view path) { return std::string(path.substr(NameStart(path))); }
// The trailing separator is kept: "C:\a\b.txt" gives "C:\a\".
std::string DirectoryOf(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }
// Taken from the last dot of the name only, dot included: "x.tar.gz" gives ".gz", and a dot in a
// directory, as in "d.v\file", gives empty text.
std::string ExtensionOf(std::string_view path) {
    std::string name = FileNameOf(path);
    std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}
std::string WithoutExtension(std::string_view path) {
    std::string name = FileNameOf(path);
    // The name without its directory: "C:\a\b.txt" gives "b".
    return name.substr(0, name.size() - ExtensionOf(path).size());
}

// The created directory's name: the file path without the current directory in front.
std::string CreatedName(const TEventVariables& v) {
    // CurrentDir "C:\ftp\" and File "C:\ftp\new" give "new"; a File that does not begin with the
    // directory (tested by text::StartsText) is returned whole.
    if (!v.CurrentDir.empty() && text::StartsText(v.CurrentDir, v.File)) return v.File.substr(v.CurrentDir.size());
    return v.File;
}

using TValue = std::function<std::string(const TEventVariables&)>;

struct TEventVariable {
    std::string_view name;
    bool needsSession;
    TValue value;
};

// Short (8.3) names do not exist on this system: those forms give the long ones. The Windows
// rule upper-cased the command line and the extension; host paths are case-sensitive here, so
// every value keeps its case.
const std::array<TEventVariable, 21>& Variables() {
    // The order is the matching rule, since VariableAt takes the first name the text starts with.
    // Every longer %FILE name therefore sits before %FILE, and %DIRCREATED and %DIRTARGET sit
    // before %DIR. Only %TIME, %DATE and %SERVERIP work without a session.
    static const std::array<TEventVariable, 21> table{{
        {"%FILENAME_8.3", true, [](const TEventVariables& v) { return v.File; }},
        {"%FILENAME", true, [](const TEventVariables& v) { return FileNameOf(v.File); }},
        {"%FILEEXT", true, [](const TEventVariables& v) { return ExtensionOf(v.File); }},
        {"%FILENOEXT", true, [](const TEventVariables& v) { return WithoutExtension(v.File); }},
        {"%FILEPATH_8.3", true, [](const TEventVariables& v) { return DirectoryOf(v.File); }},
        {"%FILEPATH", true, [](const TEventVariables& v) { return DirectoryOf(v.File); }},
        {"%FILESIZE", true, [](const TEventVariables& v) { return text::IntToStr(platform::FileSize(v.File)); }},
        {"%FILE_8.3", true, [](const TEventVariables& v) { return v.File; }},
        {"%FILE", true, [](const TEventVariables& v) { return v.File; }},
        {"%DIRCREATED", true, CreatedName},
        {"%DIRTARGET_8.3", true, [](const TEventVariables& v) { return v.CurrentDir; }},
        {"%DIRTARGET", true, [](const TEventVariables& v) { return v.CurrentDir; }},
        {"%DIR_8.3", true, [](const TEventVariables& v) { return v.File; }},
        {"%DIR", true, [](const TEventVariables& v) { return v.File; }},
        {"%CLIENTIP", true, [](const TEventVariables& v) { return v.ClientIP; }},
        {"%CLIENTNAME", true, [](const TEventVariables& v) { return v.ClientName; }},
        {"%CLIENTLOGIN", true, [](const TEventVariables& v) { return v.ClientLogin; }},
        {"%CLIENTPASSWORD", true, [](const TEventVariables& v) { return v.ClientPassword; }},
        {"%TIME", false, [](const TEventVariables& v) { return v.Time; }},
        {"%DATE", false, [](const TEventVariables& v) { return v.Date; }},
        {"%SERVERIP", false, [](const TEventVariables& v) { return v.ServerIPs; }},
    }};
    return table;
}

const TEventVariable* VariableAt(std::string_view word, std::size_t pos, const TEventVariables& vars) {
    for (const auto& var : Variables()) {
        // Without a session the session variables are skipped, so "%FILE" stays literal rather
        // than becoming empty.
        if (var.needsSession && !vars.HasSession) continue;
        // A case-blind prefix test at pos: "%filename.txt" matches %FILENAME and leaves ".txt" to
        // be copied as text.
        if (text::StartsText(var.name, word.substr(pos))) return &var;
    }
    return nullptr;
}

bool NeedsQuotes(std::string_view word) {
    // An empty word is quoted too, so the log shows it as "".
    return word.empty() || std::any_of(word.begin(), word.end(), IsBlank);
}

// The command as the log shows it: the words as they reach the program.
std::string Describe(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words) {
        if (!out.empty()) out += ' ';
        out += NeedsQuotes(w) ? "\"" + w + "\"" : w;
    }
    return out;
}

std::string WithoutLineBreaks(std::string s) {
    // Every CR and LF is dropped, not only trailing ones, so the reason never splits its log line.
    std::erase_if(s, [](char c) { return c == '\r' || c == '\n'; });
    return s;
}

}  // namespace

// A quote toggles quoting anywhere and marks a word as started, so "" yields an empty word and a"b
// c"d yields the single word "ab cd"; an unclosed quote runs to the end of the line, and quotes
// are never kept.
std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (IsBlank(c) && !quoted) {
            // Runs of blanks produce no empty words, because only a started word is pushed.
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    return words;
}

TEventVariables EventVariablesOf(const engine::TFtpCtrlSocket* session, const std::string& file,
                                 const std::vector<std::string>& machineAddresses) {
    // Time, date and server addresses are filled with or without a session; without one the result
    // stops here with HasSession false and every other field empty.
    TEventVariables v;
    const auto now = text::Now();
    v.Time = text::TimeToStr(now);
    v.Date = text::DateToStr(now);
    v.ServerIPs = text::Join(machineAddresses, ",");
    if (!session) return v;
    v.HasSession = true;
    // An empty file argument takes the session's FilePath.
    v.File = file.empty() ? session->FilePath : file;
    v.CurrentDir = session->Directory();
    v.ClientIP = session->GetPeerAddr();
    v.ClientName = session->UserName;
    v.ClientLogin = session->LoginName;
    v.ClientPassword = session->PassWord;
    return v;
}

std::string ExpandEventVariables(std::string_view word, const TEventVariables& vars) {
    std::string out;
    std::size_t pos = 0;
    while (pos < word.size()) {
        // Only a "%" starts a lookup; a "%" that begins no known name is copied through like any
        // other character.
        const TEventVariable* var = word[pos] == '%' ? VariableAt(word, pos, vars) : nullptr;
        if (var) {
            // The value is appended and skipped over, never rescanned, so a client's file name
            // containing "%DIR" stays literal.
            out += var->value(vars);
            pos += var->name.size();
        } else {
            out += word[pos++];
        }
    }
    return out;
}

std::string ProgramHostPath(const std::string& word) {
    // Treated as the Windows form when the path has any backslash or ":" as its second character,
    // as in "C:notify"; "/usr/bin/x" and "notify" are returned as they are.
    const bool realForm = word.find('\\') != std::string::npos || (word.size() >= 2 && word[1] == ':');
    if (!realForm) return word;
    auto host = platform::ToHostPath(word);
    // When the mapping fails the word is kept as typed.
    return host ? *host : word;
}

void RunEventProgram(std::string_view commandLine, const TEventVariables& vars,
                     const engine::TFtpCtrlSocket* session, const TProgramHooks& hooks) {
    std::vector<std::string> words = SplitCommandLine(commandLine);
    // A blank command line gives no log lines and no start.
    if (words.empty()) return;
    // Expansion happens after splitting, so a value with blanks or quotes stays inside its own
    // word.
    for (auto& w : words) w = ExpandEventVariables(w, vars);
    // Only the program word is mapped; the arguments keep their paths as expanded.
    words[0] = ProgramHostPath(words[0]);
    if (hooks.Log) hooks.Log(session, lcExecuting, Describe(words));
    // When the Start hook is set, it replaces the platform start entirely.
    platform::StartResult result = hooks.Start ? hooks.Start(words) : platform::StartDetached(words);
    // result tests true on success; otherwise its error text becomes the logged reason.
    std::string said = result ? std::string(kExecutionOk) : WithoutLineBreaks(result.error);
    if (hooks.Log) hooks.Log(session, lcSystemSaid, said);
}

}  // namespace tessel::server::policy
