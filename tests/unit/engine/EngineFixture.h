/*
 * Starts an engine on loopback port 0 before each test, records each command the host is offered
 * as keyword|params in commands, and greets each session with "220 ready", which Connect reads so
 * tests begin at the first real reply.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "LoopClient.h"
#include "engine/FtpSrv.h"

namespace tessel::test {

// An engine listening on an ephemeral loopback port with a recording host.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server = std::make_unique<engine::TFtpServer>(loop);
        server->IPAddrList = {"127.0.0.1"};
        server->Port = "0";
        server->OnClientConnect = [this](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, int) {
            s.SendAnswer(c, "220 ready");
        };
        server->OnClientCommand = [this](engine::TFtpServer&, engine::TFtpCtrlSocket&, std::string& k,
                                         std::string& p, std::string&) { commands.push_back(k + "|" + p); };
        server->StartServer();
        ASSERT_TRUE(server->IsListening());
        std::string addr;
        // Port 0 lets the system choose, so the real port is read back from the first listening
        // socket.
        server->ListenSockets[0]->GetSockName(addr, port);
    }

    std::unique_ptr<LoopClient> Connect() {
        auto c = std::make_unique<LoopClient>(loop, port);
        EXPECT_EQ(c->ReadLine(), "220 ready");
        return c;
    }

    platform::EventLoop loop;
    std::unique_ptr<engine::TFtpServer> server;
    std::uint16_t port = 0;
    std::vector<std::string> commands;
};

}  // namespace tessel::test
