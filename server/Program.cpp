/*
 * Parses the command line, prepares the data directory and, when the ini forbids multiple
 * instances, hands off to a running one. It then builds the host and runs the start-up steps in a
 * fixed order: banner, system lines, loading, drives, port override, report, switches. Terminate,
 * interrupt and hang-up signals, and the host's own exit request, all reach one guarded shutdown.
 * The event loop then runs until stopped.
 */
#include "server/Program.h"

#include <filesystem>
#include <iostream>

#include "platform/EventLoop.h"
#include "platform/SingleInstance.h"
#include "platform/SystemInfo.h"
#include "server/Host.h"
#include "text/IniFile.h"
#include "text/Strings.h"

namespace tessel::server {

namespace {

constexpr const char* kLongName = "Tessel FTP Server v2.0 (beta 7)";

bool PortSwitchGiven(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (text::SameText(a.substr(0, 3), "-p:")) return true;
    return false;
}

}  // namespace

ProgramOptions ParseOptions(const std::vector<std::string>& args) {
    ProgramOptions o;
    for (const auto& a : args) {
        // A later switch of the same kind overwrites an earlier one, e.g. "-p:21 -p:2121" gives
        // "2121".
        if (text::StartsText("-p:", a)) o.port = a.substr(3);
        else if (text::StartsText("-data:", a)) o.dataDir = a.substr(6);
        else if (text::SameText(a, "-debug")) o.debug = true;
        else if (text::SameText(a, "-service") || text::SameText(a, "/service")) o.service = true;
        else if (text::SameText(a, "-s")) o.startOnline = true;
        else if (text::SameText(a, "-h")) o.hidden = true;
    }
    if (!PortSwitchGiven(args)) o.port.clear();
    return o;
}

int RunProgram(const std::vector<std::string>& args) {
    ProgramOptions options = ParseOptions(args);
    std::filesystem::path dataDir = options.dataDir.empty() ? platform::ProgramDirectory() : options.dataDir;
    std::error_code ec;
    // Both filesystem calls report errors through ec, which is never checked.
    std::filesystem::create_directories(dataDir, ec);
    dataDir = std::filesystem::absolute(dataDir, ec);

    auto& loop = platform::EventLoop::Main();
    // Read directly, before the host exists, only to decide the single-instance rule.
    text::IniFile ini(dataDir / "FTPSrv.ini");
    platform::SingleInstance instance(dataDir.string(), "TesselFTPSrv");
    // Missing key means multiple instances are allowed.
    if (!ini.ReadBool("FtpServer", "AllowMultipleInstance", true)) {
        if (!instance.Acquire()) {
            // A second instance signals the first and ends with status 0.
            instance.NotifyFirst();
            return 0;
        }
    }

    TMainHost host(loop, dataDir);
    host.Flags.DebugLog = options.debug;
    host.Flags.RunAsService = options.service;
    host.Log.SetDebugLog(options.debug);
    instance.Listen(loop, [&host] { host.Log.LogToScreen_("Another instance was started: showing this one."); });
    host.Log.LogToScreen_(kLongName);
    host.WriteSystemLines();
    host.LoadAll();
    host.ScanDrives();
    // Applied after LoadAll, so the switch beats the file's port. Values like "0", "70000" or
    // "abc" are ignored.
    if (!options.port.empty()) {
        if (auto port = text::TryStrToInt(options.port); port && *port > 0 && *port < 65536)
            host.Settings.Config.Port = *port;
    }
    host.WriteLoadingReport();
    host.ApplyStartupSwitches();

    bool exiting = false;
    // The guard makes shutdown run once, whichever signal or request comes first.
    auto exitNow = [&] {
        if (exiting) return;
        exiting = true;
        host.Shutdown();
        loop.Stop();
    };
    host.OnExitNow = exitNow;
    loop.OnSignal(platform::SignalKind::Terminate, exitNow);
    loop.OnSignal(platform::SignalKind::Interrupt, exitNow);
    // The end of the user's session ends the program, unless it runs as a service.
    loop.OnSignal(platform::SignalKind::HangUp, [&] {
        if (!options.service) exitNow();
    });
    // Goes on-line when started with -s or when AutoStart is set.
    if (options.startOnline || host.Settings.Config.AutoStart) host.GoOnline();
    loop.Run();
    return 0;
}

}  // namespace tessel::server
