#pragma once
// What loading or confirming the settings changes outside the settings themselves, in the
// parts of the program that own it (timers, tray, caches, the log, the running server). The
// host fills in the ones it has; an empty function is skipped.
#include <chrono>
#include <functional>
#include <string>
#include <utility>

#include "server/admin/ProcessPriority.h"

namespace tessel::server::admin {

struct SettingsEffects {
    // The process priority class from Server Priority.
    std::function<void(int priority)> SetPriority = [](int priority) { admin::SetPriority(priority); };
    // The statistics generation timer and the dynamic-IP check timer.
    std::function<void(bool enabled, std::chrono::milliseconds interval)> StatTimer;
    std::function<void(bool enabled, std::chrono::milliseconds interval)> IPChangeTimer;
    // The once-a-second scheduler tick runs or stops.
    std::function<void(bool enabled)> SchedulerTimer;
    // Tray image slot 0-3 (on-line, on-line with clients, off-line, closed) from a bitmap file;
    // an empty path or an unloadable file puts back the built-in image of that slot.
    std::function<void(int slot, const std::string& bitmapPath)> TrayImage;
    std::function<void()> UpdateTrayIcon;
    // The engine's client limit changed: show the client count against it again.
    std::function<void()> RefreshClientCount;
    // The port changed while on-line: ask the administrator the question (true for OK), and on
    // OK take the server off-line and on-line again on the configured port.
    std::function<bool(const std::string& question)> ConfirmRestart;
    std::function<void()> RestartServer;
    // Anti-hammering is off: forget every counted address and the blocks it put in the IP
    // access list.
    std::function<void()> ClearHammerList;
    // The directory cache is off: drop what it holds.
    std::function<void()> FlushCache;
    // Multi-homed settings changed: run the IP check once, then recompute the home addresses.
    std::function<void()> IPCheck;
    std::function<void()> ReserveMultiIP;
    // The log settings of the dialog take effect (file name, per-session IP logging), and
    // later their keys are written.
    std::function<void()> ApplyLogSettings;
    std::function<void()> WriteLogSettings;
};

// Runs an effect the host provided; one it left empty is skipped.
template <typename... Args, typename... Values>
void Notify(const std::function<void(Args...)>& effect, Values&&... values) {
    if (effect) effect(std::forward<Values>(values)...);
}

}  // namespace tessel::server::admin
