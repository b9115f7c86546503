#include "server/Program.h"

#include <iostream>

#include "engine/FtpSrv.h"
#include "platform/EventLoop.h"
#include "platform/Net.h"

namespace tessel::server {

namespace {

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

ProgramOptions ParseOptions(const std::vector<std::string>& args) {
    ProgramOptions o;
    for (const auto& a : args) {
        if (StartsWithNoCase(a, "-p:")) o.port = a.substr(3);
        else if (StartsWithNoCase(a, "-data:")) o.dataDir = a.substr(6);
        else if (StartsWithNoCase(a, "-debug")) o.debug = true;
        else if (StartsWithNoCase(a, "-service")) o.service = true;
        else if (StartsWithNoCase(a, "-s")) o.startOnline = true;
        else if (StartsWithNoCase(a, "-h")) o.help = true;
    }
    return o;
}

int RunProgram(const std::vector<std::string>& args) {
    ProgramOptions options = ParseOptions(args);
    platform::net::RaiseHandleLimit();
    auto& loop = platform::EventLoop::Main();
    engine::TFtpServer ftp(loop);
    ftp.Port = options.port.empty() ? "21" : options.port;
    ftp.OnClientConnect = [](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, int) {
        s.SendAnswer(c, "220 Tessel FTP Server ready ...");
    };
    ftp.OnClientQuit = [](engine::TFtpServer& s, engine::TFtpCtrlSocket& c) {
        s.SendAnswer(c, "221 Goodbye.");
        c.Close();
    };
    ftp.StartServer();
    if (!ftp.IsListening()) {
        std::cerr << " SERVER: Unable to start server, port " << ftp.Port << " may already be in used." << std::endl;
        return 1;
    }
    auto stop = [&loop] { loop.Stop(); };
    loop.OnSignal(platform::SignalKind::Terminate, stop);
    loop.OnSignal(platform::SignalKind::Interrupt, stop);
    loop.Run();
    ftp.DisconnectAll();
    ftp.StopServer();
    return 0;
}

}  // namespace tessel::server
