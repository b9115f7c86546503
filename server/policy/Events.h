#pragma once
// The events manager: nineteen named moments of a session's and the server's life, each of which
// may play a sound, start a program and, for the events that answer the client, send the
// administrator's own reply lines instead of the built-in text. The settings live in FTPSrv.ini,
// one section per event named after it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/FtpSrvC.h"
#include "platform/Process.h"
#include "server/accounts/IdleTimeout.h"
#include "server/accounts/VirtualPaths.h"
#include "server/policy/MessageVariables.h"
#include "text/IniFile.h"

namespace tessel::server::policy {

enum TEventIndex : int {
    evSameIPConnect = 0,
    evServerClosed = 1,
    evTooManyUsers = 2,
    evUserIsBanned = 3,
    evUserQuit = 4,
    evUserDisconnect = 5,
    evUserHammering = 6,
    evWelcomeUser = 7,
    evUserLoggedIn = 8,
    evIPChanged = 9,
    evFileBanned = 10,
    evFileUploaded = 11,
    evFileDownloaded = 12,
    evFileDeleted = 13,
    evDirCreated = 14,
    evFileRenamed = 15,
    evServerStarted = 16,
    evServerStopped = 17,
    evUserTimeOut = 18,
};
inline constexpr int kEventCount = 19;

struct TmOnMsgEvent {
    std::string Name;                // also the name of its section
    bool PlaySound = false;          // PlaySound
    std::string SoundPath;           // SoundPath: a wave file
    bool ReplyMessage = false;       // ReplyMessage: send Lines instead of DefaultText
    std::string ReplyCode;           // three digits; empty for the events that never answer
    std::vector<std::string> Lines;  // Line0, Line1, ...
    std::string DefaultText;
    std::string ExecutePath;         // ExecutePath: the command line
    bool Execute = false;            // ExecuteAction
    // ExecuteMode: -1 or 0 normal, 1 minimized, 2 maximized, 3 hidden. Kept for the settings
    // window; a started program has no window here.
    std::int32_t ExecuteMode = -1;
    bool NoReply = false;
};

using TMsgList = std::array<TmOnMsgEvent, kEventCount>;

// The nineteen records with their names, codes, default texts and no-reply flags.
TMsgList DefaultMsgList();
// The line the settings window shows for an event.
std::string_view EventExplanation(int event);

// Start-up: the defaults, then each event's section.
void LoadEventsConfig(const text::IniFile& ini, TMsgList& list);
// The window's "Ok": every event's section erased and written again.
void WriteEventsConfig(text::IniFile& ini, const TMsgList& list);
// The same on the file itself, leaving its other sections as they are.
text::FileResult SaveEventsConfig(const std::filesystem::path& iniFile, const TMsgList& list);

// The reply an answering event sends, its lines joined with CR LF; empty when it sends none.
// banner: the welcome banner; expand: the message-variable expansion of one configured line.
std::string BuildEventReply(int event, const TmOnMsgEvent& record, std::string_view banner,
                            bool hammerSilent, const std::function<std::string(const std::string&)>& expand);

// Values an event carries besides its session.
struct TEventValues {
    std::string FilePath;  // the file or directory the event concerns; empty: the session's own
};

// What the manager needs of the rest of the program; each may be left empty.
struct TEventHooks {
    // Sends a whole reply; none: the session's own engine (SendAnswer).
    std::function<void(engine::TFtpCtrlSocket& session, std::string reply)> Send;
    // CentralLog: the session (or none), the log-event code and the sentence's text.
    std::function<void(const engine::TFtpCtrlSocket* session, int code, std::string_view text)> Log;
    // Plays a wave file (host path) in the background; none: the platform's player.
    std::function<void(const std::string& hostPath)> PlaySound;
    // Starts a program's words; none: the platform's detached start.
    std::function<platform::StartResult(const std::vector<std::string>& words)> StartProgram;
    // The machine's addresses for %SERVERIP; none: the system's list.
    std::function<std::vector<std::string>()> MachineAddresses;
};

class TEventsManager {
public:
    // The message context (settings record included) is held by reference for the manager's
    // lifetime; its Config gives ServerName and Hammer_DoNotToReply.
    explicit TEventsManager(const TMessageContext& messages) : messages_(messages) {}

    TMsgList MsgList = DefaultMsgList();
    TEventHooks Hooks;

    void LoadEventsConfig(const text::IniFile& ini) { policy::LoadEventsConfig(ini, MsgList); }
    text::FileResult SaveEventsConfig(const std::filesystem::path& iniFile) const {
        return policy::SaveEventsConfig(iniFile, MsgList);
    }

    // Plays, replies and runs as the event is configured. session: none for server events.
    void ProcessReplyEvent(int event, engine::TFtpCtrlSocket* session, const TEventValues& values = {});

    // The event as a session hook (the login policy's too-many-users, logged-in and time-out).
    accounts::TSessionEvent SessionEvent(int event);
    // The path handlers' hook: deleted, created, renamed and banned files.
    void RunPathEvent(engine::TFtpCtrlSocket& session, accounts::TPathEvent event, const std::string& path);

private:
    void Play(const TmOnMsgEvent& record) const;
    void Reply(int event, const TmOnMsgEvent& record, engine::TFtpCtrlSocket& session) const;
    void Run(const TmOnMsgEvent& record, engine::TFtpCtrlSocket* session, const TEventValues& values) const;

    const TMessageContext& messages_;
};

}  // namespace tessel::server::policy
