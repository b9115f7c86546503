/*
 * Holds the fixed definitions of the nineteen events, loads and saves each event's settings
 * section, and builds the reply lines an answering event sends. TEventsManager::ProcessReplyEvent
 * is the single path: it looks up the event's record in MsgList, plays its sound, sends its reply
 * when it has a session, then starts its program. SessionEvent and RunPathEvent only map their
 * callers' hooks onto an event index before calling it. Hooks left empty fall back to platform
 * services or to the session's own server.
 */
#include "server/policy/Events.h"

#include "platform/Files.h"
#include "platform/Net.h"
#include "platform/Sound.h"
#include "server/policy/ProgramStart.h"
#include "text/Strings.h"

namespace tessel::server::policy {

namespace {

// The settings window shows explanation; the rest seeds a TmOnMsgEvent in DefaultMsgList.
struct TEventDefinition {
    std::string_view name;
    std::string_view explanation;
    std::string_view code;  // empty: the event never answers the client
    std::string_view defaultText;
};

// Rows must stay in TEventIndex order, because DefaultMsgList and EventExplanation index this
// array by event number.
constexpr std::array<TEventDefinition, kEventCount> kDefinitions{{
    {"OnSameIPConnect", "When user can only log once on the server", "421", "No more connection allowed for this IP."},
    {"OnServerClosed", "When the server does not accept any new connection", "421",
     "Server is closed, no more connections are allowed."},
    {"OnTooManyUsers", "Happens when user max limit is reached", "421",
     "Too many users are connected, please try again later ..."},
    {"OnUserIsBanned", "When a banned user try to log on the server", "421",
     "Sorry you are not welcomed on this Server."},
    {"OnUserQuit", "Say goodbye to the user", "221", "Bye Bye ..."},
    {"OnUserDisconnect", "When user leaves the server", "", ""},
    {"OnUserHammering", "When a user tries to connect many times unsuccessfully", "421", "Please stop hammering."},
    {"OnWelcomeUser", "When we say welcome to user", "220", ""},
    {"OnUserLoggedIn", "When user has successfully logged in", "", ""},
    {"OnIPChanged", "New IP found or current IP have changed", "", ""},
    {"OnFileBanned", "When users attempts to upload a banned file", "550", "File is banned on server !"},
    {"OnFileUploaded", "When a file was just uploaded", "", ""},
    {"OnFileDownloaded", "When a file has just been downloaded", "", ""},
    {"OnFileDeleted", "When a file has just been deleted", "", ""},
    {"OnDirCreated", "When a dir has been created", "", ""},
    {"OnFileRenamed", "When a file has been renamed", "", ""},
    {"OnServerStarted", "When the server has just started running", "", ""},
    {"OnServerStopped", "When the server has stopped running", "", ""},
    {"OnUserTimeOut", "When user has been disconnected for idling", "421", "Connection Timed-Out !"},
}};

constexpr std::string_view kCrLf = "\r\n";

// Guards every index into kDefinitions and MsgList; a negative or too large event is ignored
// rather than read out of range.
bool ValidEvent(int event) { return event >= 0 && event < kEventCount; }

// Lines with the event's code: all but the last as continuation lines.
std::string NumberedLines(std::string_view code, const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += kCrLf;
        // Every line but the last takes a hyphen after the code. Code "220" with lines
        // {"a","b","c"} gives "220-a\r\n220-b\r\n220 c", one line gives "220 a", and no lines give
        // an empty string.
        out += std::string(code) + (i + 1 < lines.size() ? "-" : " ") + lines[i];
    }
    return out;
}

// Banned uploads: the engine's own refusal follows, so every line continues.
std::string ContinuationLines(std::string_view code, const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += kCrLf;
        // Code "550" with {"x","y"} gives "550-x\r\n550-y", so the reply the engine sends next
        // ends the group.
        out += std::string(code) + "-" + line;
    }
    return out;
}

std::string HostPathOfSetting(const std::string& configured) {
    // Turns the configured text into a host path; when that conversion yields nothing, the
    // configured text is used unchanged.
    return platform::ToHostPath(platform::RealPathFromConfig(configured)).value_or(configured);
}

}  // namespace

// Only the name, code, default text and NoReply come from the table; every user setting keeps its
// struct default. NoReply is derived from an empty code, so OnUserDisconnect is a no-reply event.
TMsgList DefaultMsgList() {
    TMsgList list;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& d = kDefinitions[i];
        list[i].Name = d.name;
        list[i].ReplyCode = d.code;
        list[i].DefaultText = d.defaultText;
        list[i].NoReply = d.code.empty();
    }
    return list;
}

std::string_view EventExplanation(int event) {
    return ValidEvent(event) ? kDefinitions[static_cast<std::size_t>(event)].explanation : std::string_view();
}

// Starting from the defaults means a missing section leaves the built-in record. ReplyMessage and
// Lines are read only for answering events, so no-reply events keep them false and empty whatever
// the file holds.
void LoadEventsConfig(const text::IniFile& ini, TMsgList& list) {
    list = DefaultMsgList();
    for (auto& e : list) {
        e.PlaySound = ini.ReadBool(e.Name, "PlaySound", false);
        e.SoundPath = ini.ReadString(e.Name, "SoundPath");
        e.Execute = ini.ReadBool(e.Name, "ExecuteAction", false);
        e.ExecutePath = ini.ReadString(e.Name, "ExecutePath");
        e.ExecuteMode = ini.ReadInteger(e.Name, "ExecuteMode", -1);
        if (e.NoReply) continue;
        e.ReplyMessage = ini.ReadBool(e.Name, "ReplyMessage", false);
        e.Lines = ini.ReadList(e.Name, "Line");
    }
}

void WriteEventsConfig(text::IniFile& ini, const TMsgList& list) {
    for (const auto& e : list) {
        // Each section is erased before it is written, so no key from an earlier save, such as a
        // longer list of lines, outlives this one.
        ini.EraseSection(e.Name);
        ini.WriteBool(e.Name, "PlaySound", e.PlaySound);
        ini.WriteString(e.Name, "SoundPath", e.SoundPath);
        if (!e.NoReply) {
            ini.WriteBool(e.Name, "ReplyMessage", e.ReplyMessage);
            ini.WriteList(e.Name, "Line", e.Lines);
        }
        ini.WriteString(e.Name, "ExecutePath", e.ExecutePath);
        ini.WriteBool(e.Name, "ExecuteAction", e.Execute);
        ini.WriteInteger(e.Name, "ExecuteMode", e.ExecuteMode);
    }
}

text::FileResult SaveEventsConfig(const std::filesystem::path& iniFile, const TMsgList& list) {
    text::IniFile ini(iniFile);
    // An unreadable file is not rewritten: the other modules' sections would be lost.
    if (!ini.LoadResult()) return ini.LoadResult();
    WriteEventsConfig(ini, list);
    return ini.UpdateFile();
}

std::string BuildEventReply(int event, const TmOnMsgEvent& record, std::string_view banner, bool hammerSilent,
                            const std::function<std::string(const std::string&)>& expand) {
    // An empty result is what Reply treats as nothing to send; no-reply events and hammering with
    // the silence setting end here.
    if (record.NoReply) return {};
    if (event == evUserHammering && hammerSilent) return {};
    std::vector<std::string> lines;
    if (record.ReplyMessage)
        for (const auto& line : record.Lines) lines.push_back(expand ? expand(line) : line);
    const std::string& code = record.ReplyCode;
    if (event == evWelcomeUser) {
        // The welcome reply always starts with the banner. Code "220" and banner "B" give "220 B"
        // with no lines, and "220-B\r\n220 x" with lines {"x"}; DefaultText is never used here.
        if (lines.empty()) return code + " " + std::string(banner);
        return code + "-" + std::string(banner) + std::string(kCrLf) + NumberedLines(code, lines);
    }
    // Other events fall back to the single default text, also when ReplyMessage is set but Lines
    // is empty. OnUserQuit, for example, gives "221 Bye Bye ...".
    if (lines.empty()) lines.push_back(record.DefaultText);
    if (event == evFileBanned) return ContinuationLines(code, lines);
    return NumberedLines(code, lines);
}

void TEventsManager::ProcessReplyEvent(int event, engine::TFtpCtrlSocket* session, const TEventValues& values) {
    // The order is sound, then reply, then program; any invalid index does nothing at all.
    if (!ValidEvent(event)) return;
    const TmOnMsgEvent& record = MsgList[static_cast<std::size_t>(event)];
    Play(record);
    if (session) Reply(event, record, *session);
    Run(record, session, values);
}

accounts::TSessionEvent TEventsManager::SessionEvent(int event) {
    // The hook captures this, so it must not be called after the manager is destroyed.
    return [this, event](engine::TFtpCtrlSocket& session) { ProcessReplyEvent(event, &session); };
}

void TEventsManager::RunPathEvent(engine::TFtpCtrlSocket& session, accounts::TPathEvent event,
                                  const std::string& path) {
    // The initial value is the one used when event holds none of the four listed cases.
    int index = evFileDeleted;
    switch (event) {
        case accounts::TPathEvent::FileDeleted: index = evFileDeleted; break;
        case accounts::TPathEvent::DirCreated: index = evDirCreated; break;
        case accounts::TPathEvent::FileRenamed: index = evFileRenamed; break;
        case accounts::TPathEvent::FileBanned: index = evFileBanned; break;
    }
    ProcessReplyEvent(index, &session, TEventValues{path});
}

void TEventsManager::Play(const TmOnMsgEvent& record) const {
    if (!record.PlaySound || text::Trim(record.SoundPath).empty()) return;
    // The path is trimmed before conversion, matching the blank test above.
    const std::string hostPath = HostPathOfSetting(text::Trim(record.SoundPath));
    if (Hooks.PlaySound)
        Hooks.PlaySound(hostPath);
    else
        platform::PlayWaveAsync(hostPath);
}

void TEventsManager::Reply(int event, const TmOnMsgEvent& record, engine::TFtpCtrlSocket& session) const {
    // When no settings record is attached, a default-constructed one supplies the server name and
    // the hammer silence flag.
    const admin::TServerConfig defaults;
    const admin::TServerConfig& config = messages_.Config ? *messages_.Config : defaults;
    // The lambda captures session by reference and is used only inside BuildEventReply.
    auto expand = [&](const std::string& line) {
        return ReplaceMsg(messages_, session, accounts::UsrDataOf(session), line);
    };
    std::string reply = BuildEventReply(event, record, admin::BuildServerBanner(config.ServerName),
                                        config.Hammer_DoNotToReply, expand);
    if (reply.empty()) return;
    // Hooks.Send takes priority, then the session's server; with neither, the reply is dropped.
    if (Hooks.Send)
        Hooks.Send(session, std::move(reply));
    else if (session.Server)
        session.Server->SendAnswer(session, std::move(reply));
}

void TEventsManager::Run(const TmOnMsgEvent& record, engine::TFtpCtrlSocket* session,
                         const TEventValues& values) const {
    // A program starts only when the flag is set and the command line is not blank.
    if (!record.Execute || text::Trim(record.ExecutePath).empty()) return;
    const auto addresses = Hooks.MachineAddresses ? Hooks.MachineAddresses() : platform::net::LocalAddresses();
    // Hooks.Log and Hooks.StartProgram are passed on as they are, including when they are empty.
    TProgramHooks hooks{Hooks.Log, Hooks.StartProgram};
    RunEventProgram(record.ExecutePath, EventVariablesOf(session, values.FilePath, addresses), session, hooks);
}

}  // namespace tessel::server::policy
