#pragma once
// A plain client socket for driving the engine from a test: every wait pumps the loop the
// engine runs on, and gives up after a bounded number of rounds.
#include <string>

#include "platform/EventLoop.h"
#include "platform/Net.h"

namespace tessel::test {

class LoopClient {
public:
    LoopClient(platform::EventLoop& loop, std::uint16_t port, const std::string& from = "") : loop_(loop) {
        platform::net::CreateTcp(h_);
        if (!from.empty()) platform::net::Bind(h_, from, 0);
        platform::net::Connect(h_, "127.0.0.1", port);
        Pump(5);
    }
    ~LoopClient() { Close(); }

    void Close() {
        if (h_ != platform::InvalidSocket) platform::net::Close(h_);
        h_ = platform::InvalidSocket;
    }

    void Send(const std::string& bytes) {
        std::size_t done = 0;
        for (int round = 0; done < bytes.size() && round < 2000; ++round) {
            int err = 0;
            long n = platform::net::Send(h_, bytes.data() + done, bytes.size() - done, err);
            if (n > 0) done += static_cast<std::size_t>(n);
            else Pump(1);
        }
    }

    // The next line without its CR LF, or "<timeout>" / "<closed>".
    std::string ReadLine() {
        for (int round = 0; round < 1000; ++round) {
            auto eol = buf_.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = buf_.substr(0, eol);
                buf_.erase(0, eol + 2);
                return line;
            }
            if (!Fill() && closed_) return "<closed>";
        }
        return "<timeout>";
    }

    // Pumps the loop for a while and returns whatever arrived, without waiting for a line.
    std::string Drain(int rounds = 20) {
        for (int i = 0; i < rounds; ++i) Fill(0);
        std::string all;
        all.swap(buf_);
        return all;
    }

    // Everything until the peer closes.
    std::string ReadToClose() {
        for (int i = 0; i < 3000 && !closed_; ++i) Fill();
        std::string all;
        all.swap(buf_);
        return all;
    }

    bool PeerClosed() {
        for (int i = 0; i < 200 && !closed_; ++i) Fill();
        return closed_;
    }

    void Pump(int rounds) {
        for (int i = 0; i < rounds; ++i) loop_.RunOnce(2);
    }

private:
    bool Fill(int waitRounds = 1) {
        char tmp[8192];
        for (int i = 0; i <= waitRounds * 10; ++i) {
            loop_.RunOnce(2);
            int err = 0;
            long n = platform::net::Receive(h_, tmp, sizeof tmp, err);
            if (n > 0) {
                buf_.append(tmp, static_cast<std::size_t>(n));
                return true;
            }
            if (n == 0) {
                closed_ = true;
                return false;
            }
            if (waitRounds == 0) return false;
        }
        return false;
    }

    platform::EventLoop& loop_;
    platform::SocketHandle h_ = platform::InvalidSocket;
    std::string buf_;
    bool closed_ = false;
};

}  // namespace tessel::test
