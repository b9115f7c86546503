#pragma once
// The log-event codes every part of the server reports through, with the
// sentence, switch pair and colour of each.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "server/policy/LogConfig.h"

namespace tessel::server::policy {

enum TLogCode : int {
    lcMakeDirAllowed = 0,
    lcMakeDirDenied = 1,
    lcDownloadAllowed = 2,
    lcDownloadDenied = 3,
    lcDownloadNoCredit = 4,
    lcDownloadNoRight = 5,
    lcDownloadNoFile = 6,
    lcUploadAllowed = 7,
    lcUploadDenied = 8,
    lcDeleteAllowed = 9,
    lcDeleteDenied = 10,
    lcRenameFromAllowed = 11,
    lcRenameFromDenied = 12,
    lcRenameAllowed = 13,
    lcRenameDenied = 14,
    lcChangeDirAllowed = 15,
    lcChangeDirNoRight = 16,
    lcChangeDirNoDir = 17,
    lcFreeDownloadAllowed = 18,
    lcDeleted = 19,
    lcUploadStarted = 20,
    lcUploadAborted = 21,
    lcPartialUploadDeleted = 22,
    lcPartialUploadKept = 23,
    lcUploadFinished = 24,
    lcDownloadStarted = 25,
    lcFreeDownloadStarted = 26,
    lcDownloadAborted = 27,
    lcSilent28 = 28,
    lcDownloadFinished = 29,
    lcTooManyUsers = 30,
    lcSameIPConnected = 31,
    lcServerClosedRefused = 32,
    lcSilent33 = 33,
    lcConnected = 34,
    lcHammering = 35,
    lcSendingWelcome = 36,
    lcNotWelcomed = 37,
    lcLoggedIn = 38,
    lcDisconnected = 39,
    lcDirMade = 40,
    lcServerClosed = 41,
    lcServerOpened = 42,
    lcGoingOffline = 43,
    lcOffline = 44,
    lcServerAnswer = 45,
    lcClientCommand = 46,
    lcClientPassword = 47,
    lcSystemSaid = 48,
    lcExecuting = 49,
    lcOnline = 50,
    lcAddedToDenyList = 51,
};
inline constexpr int kLogCodeCount = 52;

enum class TLineColor { Default, Server, Client };

struct TLogEvent {
    // printf-like "%s" / "%d" slots filled in order; some codes have a second
    // form chosen from the session (see the activity log).
    std::string_view Sentence;
    // None: the line is "always" logged, whatever switches and session flags say.
    std::optional<TLogSwitchKind> Switch;
    TLineColor Color = TLineColor::Default;
    // Shown on screen in black whenever the normal path did not show it.
    bool Forced = false;
};

// Nothing for codes outside 0-51 and for the codes that log nothing (28, 33).
const TLogEvent* FindLogEvent(int code);

// Fills each "%s" or "%d" of the pattern with the next argument, in order;
// the arguments are inserted as they are, never scanned for slots themselves.
std::string FillSentence(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace tessel::server::policy
