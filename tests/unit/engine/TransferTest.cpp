#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "EngineFixture.h"
#include "platform/Files.h"

using namespace tessel;
namespace fs = std::filesystem;

namespace {

// A logged-in session whose paths are X:\ + name, X: mapped to a temporary directory.
class TransferFixture : public test::EngineFixture {
protected:
    // The directory name joins the run's random seed and the fixture's address to keep this
    // fixture's directory apart from others in the shared temporary area.
    void SetUp() override {
        root = fs::temp_directory_path() / ("tessel-xfer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(root);
        // The drive table is saved before X: replaces it, and TearDown puts it back, so later
        // tests see the mapping they started with. It is set before EngineFixture::SetUp, so the
        // server starts with X: already mapped.
        saved = platform::DriveTable();
        platform::SetDriveTable({platform::DriveMapping{"X:", root.string(), platform::DriveType::Fixed}});
        EngineFixture::SetUp();
        // Any user and password are accepted: the handler sets the home directory to the root of
        // X:, marks the session logged in and returns 0 in r, which the login replies below show
        // leads to 230.
        server->OnAuthenticate = [](auto&, engine::TFtpCtrlSocket& c, const std::string&, const std::string&, int& r) {
            c.HomeDir = "X:\\";
            c.LoggedIn = true;
            r = 0;
        };
        // The path is the directory plus the name with no separator added, so RETR a.txt in the
        // home directory opens X:\a.txt.
        server->OnBuildFilePath = [](auto&, auto&, const std::string& dir, const std::string& name, std::string& out) {
            out = dir + name;
        };
        // The final reply of an upload depends on AbortingTransfer: 426 when the upload was
        // aborted, otherwise the 226 that the STOR and APPE tests wait for.
        server->OnStorSessionClosed = [](engine::TFtpServer& s, engine::TFtpCtrlSocket& c, auto&, int) {
            s.SendAnswer(c, c.AbortingTransfer ? "426 upload aborted" : "226 File received ok.");
        };
        // USER and then PASS must answer 331 and 230; otherwise every test would start from a
        // session that is not logged in.
        control = Connect();
        EXPECT_EQ(Cmd("USER u"), "331 Password required for u.");
        EXPECT_EQ(Cmd("PASS p"), "230 User u logged in.");
    }
    void TearDown() override {
        // The client and the server go before the drive table is restored and the directory
        // removed, so the sessions end before the mapping and the directory they use go away.
        control.reset();
        server.reset();
        platform::SetDriveTable(saved);
        fs::remove_all(root);
    }

    // Sends one command with its CRLF and returns the next reply line. A command that produces
    // more than one line leaves the rest for control->ReadLine.
    std::string Cmd(const std::string& line) {
        control->Send(line + "\r\n");
        return control->ReadLine();
    }

    // Issues PASV and takes the port from the last two numbers of the reply: (127,0,0,1,4,1) gives
    // 4 * 256 + 1 = 1025. A reply that does not match fails the test and yields port 0.
    std::uint16_t PassivePort() {
        std::string reply = Cmd("PASV");
        std::smatch m;
        std::regex re(R"(^227 Entering Passive Mode \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)\.$)");
        EXPECT_TRUE(std::regex_match(reply, m, re)) << reply;
        return m.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(m[5]) * 256 + std::stoi(m[6]));
    }

    // Connects to the port of a fresh PASV. The from argument gives a source address, as the FXP
    // test does with 127.0.0.2.
    std::unique_ptr<test::LoopClient> Passive(const std::string& from = "") {
        return std::make_unique<test::LoopClient>(loop, PassivePort(), from);
    }

    // Writes and reads files directly under root, bypassing the server, in binary mode so the
    // bytes compare exactly.
    void WriteFile(const std::string& name, const std::string& content) {
        std::ofstream(root / name, std::ios::binary) << content;
    }
    std::string ReadFile(const std::string& name) {
        std::ifstream in(root / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path root;
    std::vector<platform::DriveMapping> saved;
    std::unique_ptr<test::LoopClient> control;
};

// Returns "0123456789" repeated 100 times, so any offset is easy to check: substr(100) starts
// again at '0'.
std::string Digits1000() {
    std::string s;
    for (int i = 0; i < 1000; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}

}  // namespace

// With BlockFXP off, any address is accepted. The fields 4,1 give port 4 * 256 + 1 = 1025. Fields
// above 255 are expected to wrap modulo 256, so 266 and 257 give 10 and 1 and the same address
// 10.0.0.1. Too few fields or non-numbers are syntax errors, and no argument at all gets its own
// 501 text.
TEST_F(TransferFixture, PortParsesAndWrapsFields) {
    server->BlockFXP = false;
    EXPECT_EQ(Cmd("PORT 10,0,0,1,4,1"), "200 Port command successful.");
    EXPECT_EQ(server->ClientList.front()->DataAddr, "10.0.0.1");
    EXPECT_EQ(server->ClientList.front()->DataPort, "1025");
    EXPECT_EQ(Cmd("PORT 266,0,0,257,4,1"), "200 Port command successful.");
    EXPECT_EQ(server->ClientList.front()->DataAddr, "10.0.0.1");
    EXPECT_EQ(Cmd("PORT 1,2,3"), "501 Syntax error in parameters.");
    EXPECT_EQ(Cmd("PORT a,b,c,d,e,f"), "501 Syntax error in parameters.");
    EXPECT_EQ(Cmd("PORT"), "501 Bad or missing parameters.");
}

TEST_F(TransferFixture, BlockFxpRefusesAThirdPartyPortAndKeepsThePreviousTarget) {
    EXPECT_EQ(Cmd("PORT 127,0,0,1,10,10"), "200 Port command successful.");
    EXPECT_EQ(Cmd("PORT 10,0,0,1,4,1"), "530 Port command only accepts client IP address.");
    EXPECT_EQ(server->ClientList.front()->DataAddr, "127.0.0.1");
    EXPECT_EQ(server->ClientList.front()->DataPort, "2570");
}

TEST_F(TransferFixture, BlockFxpClosesAPassiveConnectionFromAnotherAddress) {
    WriteFile("a.txt", "secret");
    auto stranger = Passive("127.0.0.2");
    EXPECT_TRUE(stranger->PeerClosed());
    std::string reply = Cmd("RETR a.txt");
    EXPECT_EQ(reply, "150 Opening data connection for a.txt (6 bytes).");
    EXPECT_EQ(stranger->ReadToClose(), "");
}

// After the transfer RestartPos is back at 0, so a REST offset applies to one transfer only.
TEST_F(TransferFixture, RestThenRetrSendsTheTail) {
    WriteFile("f.bin", Digits1000());
    auto data = Passive();
    EXPECT_EQ(Cmd("REST 100"), "350 REST supported. Ready to resume at byte offset 100.");
    EXPECT_EQ(Cmd("RETR f.bin"), "150 Opening data connection for f.bin (1000 bytes).");
    EXPECT_EQ(data->ReadToClose(), Digits1000().substr(100));
    EXPECT_EQ(control->ReadLine(), "226 File sent ok.");
    EXPECT_EQ(server->ClientList.front()->RestartPos, 0);
}

// Each entry may run a command before the bar, whose reply is dropped, and then the transfer
// command. Both an empty file and REST 10 on a 3-byte file must give 150, an empty data stream and
// 226.
TEST_F(TransferFixture, EmptyFileAndRestBeyondTheEndSendNothing) {
    WriteFile("empty", "");
    WriteFile("small", "abc");
    for (const char* cmds : {"RETR empty", "REST 10|RETR small"}) {
        auto data = Passive();
        std::string line = cmds;
        if (auto bar = line.find('|'); bar != std::string::npos) {
            Cmd(line.substr(0, bar));
            line = line.substr(bar + 1);
        }
        EXPECT_EQ(Cmd(line).substr(0, 4), "150 ");
        EXPECT_EQ(data->ReadToClose(), "");
        EXPECT_EQ(control->ReadLine(), "226 File sent ok.") << cmds;
    }
}

// Both refusals close the waiting passive connection. A missing file answers 550 with its name,
// and an OnValidateGet that clears allowed answers 550 for lack of permission.
TEST_F(TransferFixture, RetrOfAMissingFileOrARefusal) {
    auto data = Passive();
    EXPECT_EQ(Cmd("RETR nothing"), "550 'nothing' : No Such File.");
    EXPECT_TRUE(data->PeerClosed());
    server->OnValidateGet = [](auto&, auto&, std::string&, bool& allowed) { allowed = false; };
    WriteFile("a", "x");
    auto data2 = Passive();
    EXPECT_EQ(Cmd("RETR a"), "550 Cannot RETR. No permission.");
    EXPECT_TRUE(data2->PeerClosed());
    // The refused transfer leaves no reply of its own behind on the control connection.
    EXPECT_EQ(Cmd("NOOP"), "200 NOOP command successful.");
}

// The file exists right after the 150 reply, before any data arrives. With REST 100, STOR keeps
// the first 100 bytes and drops everything past what is written, so the 1000-byte file becomes 103
// bytes: the head plus XYZ.
TEST_F(TransferFixture, StorCreatesTheFileAtOnceAndRestKeepsTheHead) {
    auto data = Passive();
    EXPECT_EQ(Cmd("STOR new.txt"), "150 Opening data connection for new.txt.");
    EXPECT_TRUE(fs::exists(root / "new.txt"));
    data->Send("hello");
    data->Close();
    EXPECT_EQ(control->ReadLine(), "226 File received ok.");
    EXPECT_EQ(ReadFile("new.txt"), "hello");

    WriteFile("f.bin", Digits1000());
    auto data2 = Passive();
    Cmd("REST 100");
    EXPECT_EQ(Cmd("STOR f.bin"), "150 Opening data connection for f.bin.");
    data2->Send("XYZ");
    data2->Close();
    EXPECT_EQ(control->ReadLine(), "226 File received ok.");
    EXPECT_EQ(ReadFile("f.bin"), Digits1000().substr(0, 100) + "XYZ");
}

// APPE reports the current size as its offset: 0 for a file not yet there, then 3 after "one". The
// second upload lands after the first.
TEST_F(TransferFixture, AppeOfAMissingFileStartsAtZeroAndAppendsAfterwards) {
    auto data = Passive();
    EXPECT_EQ(Cmd("APPE log.txt"), "150 APPE supported. Ready to append file \"log.txt\" at offset 0.");
    data->Send("one");
    data->Close();
    EXPECT_EQ(control->ReadLine(), "226 File received ok.");
    auto data2 = Passive();
    EXPECT_EQ(Cmd("APPE log.txt"), "150 APPE supported. Ready to append file \"log.txt\" at offset 3.");
    data2->Send("two");
    data2->Close();
    EXPECT_EQ(control->ReadLine(), "226 File received ok.");
    EXPECT_EQ(ReadFile("log.txt"), "onetwo");
}

// Turning the loop lets the server read the early bytes from the data connection before any STOR
// exists; the test checks that they still end up in the file.
TEST_F(TransferFixture, DataSentBeforeTheStorCommandIsKept) {
    auto data = Passive();
    data->Send("early bytes");
    for (int i = 0; i < 20; ++i) loop.RunOnce(2);
    EXPECT_EQ(Cmd("STOR early.txt"), "150 Opening data connection for early.txt.");
    data->Close();
    EXPECT_EQ(control->ReadLine(), "226 File received ok.");
    EXPECT_EQ(ReadFile("early.txt"), "early bytes");
}

// An 8 MiB file keeps the download running while ABOR arrives. The aborted transfer answers 426
// first, then ABOR gives its 226. A second ABOR with nothing to abort still answers 226 alone.
TEST_F(TransferFixture, AborDuringADownload) {
    WriteFile("big", std::string(8 << 20, 'b'));
    auto data = Passive();
    EXPECT_EQ(Cmd("RETR big").substr(0, 4), "150 ");
    control->Send("ABOR\r\n");
    EXPECT_EQ(control->ReadLine(), "426 Cannot retrieve.Aborting.");
    EXPECT_EQ(control->ReadLine(), "226 ABOR command successful.");
    EXPECT_EQ(Cmd("ABOR"), "226 ABOR command successful.");
}

// NOOP is answered during the download. Once the client drains and closes the data connection, the
// download ends with 426 rather than 226.
TEST_F(TransferFixture, NoopDuringADownloadStopsItUntilTheClientCloses) {
    WriteFile("big", std::string(8 << 20, 'b'));
    auto data = Passive();
    EXPECT_EQ(Cmd("RETR big").substr(0, 4), "150 ");
    EXPECT_EQ(Cmd("NOOP"), "200 NOOP command successful.");
    data->Drain(50);
    data->Close();
    EXPECT_EQ(control->ReadLine(), "426 Cannot retrieve.Aborting.");
}

// 3000000000 is above the 32-bit signed range and must be echoed intact. A negative offset and a
// non-number get different 501 texts.
TEST_F(TransferFixture, RestTakes64BitOffsets) {
    EXPECT_EQ(Cmd("REST 3000000000"), "350 REST supported. Ready to resume at byte offset 3000000000.");
    EXPECT_EQ(Cmd("REST -1"), "501 Required byte offset parameter bad or missing.");
    EXPECT_EQ(Cmd("REST x"), "501 Bad or missing parameters.");
}

// Passive's connection object is dropped as soon as it is made. The later PORT therefore replaces
// passive mode, and the server must connect out to the listener.
TEST_F(TransferFixture, PortAfterPasvConnectsOut) {
    WriteFile("a.txt", "active!");
    // A listener standing in for an active-mode client.
    engine::TWSocket listener(loop);
    listener.SetAddr("127.0.0.1");
    // Port 0 lets the system choose. GetSockName below reads the chosen port, which the PORT
    // command then sends as port / 256 and port % 256.
    listener.SetPort("0");
    std::string got;
    engine::TWSocket conn(loop);
    // The accepted handle goes into conn, whose OnDataAvailable collects what the server sends.
    listener.OnSessionAvailable = [&](engine::TCustomWSocket&, int) {
        auto h = listener.Accept();
        if (h != platform::InvalidSocket) conn.SetHSocket(h);
    };
    conn.OnDataAvailable = [&](engine::TCustomWSocket& s, int) {
        char buf[64];
        long n = s.Receive(buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    };
    listener.Listen();
    std::string addr;
    std::uint16_t port = 0;
    listener.GetSockName(addr, port);
    Passive();
    EXPECT_EQ(Cmd("PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256)),
              "200 Port command successful.");
    EXPECT_EQ(Cmd("RETR a.txt"), "150 Opening data connection for a.txt (7 bytes).");
    // The 226 reply can arrive before the listener side has read the data, so the loop is turned a
    // few more times before got is checked.
    EXPECT_EQ(control->ReadLine(), "226 File sent ok.");
    for (int i = 0; i < 20; ++i) loop.RunOnce(2);
    EXPECT_EQ(got, "active!");
}

// A file larger than the socket buffers goes out in blocks of RcvSize bytes (the last one
// shorter), one OnUpdateXfer each, and the client gets its bytes in order from the REST offset.
TEST_F(TransferFixture, DownloadGoesOutInBlocksOfRcvSize) {
    // 3 MiB plus 5 bytes of varied content, so a block sent out of order or twice would show in
    // the comparison.
    std::string content;
    for (unsigned i = 0; i < (3u << 20) + 5; ++i) content += static_cast<char>((i * 7919u) >> 5);
    WriteFile("big.bin", content);
    std::vector<int> blocks;
    server->OnUpdateXfer = [&](auto&, auto&, int& n) { blocks.push_back(n); };
    // Worked counts after REST 3, with 3145730 bytes to send: 4096-byte blocks give 768 whole
    // blocks and a last one of 2 bytes, and 65535-byte blocks give 48 whole ones and a last one of
    // 50. Both remainders are nonzero, which the whole + 1 count relies on.
    for (int size : {4096, 65535}) {
        SCOPED_TRACE(size);
        blocks.clear();
        // The block size is set on the session directly, before this round's PASV and REST.
        server->ClientList.front()->SetRcvSize(size);
        auto data = Passive();
        Cmd("REST 3");
        EXPECT_EQ(Cmd("RETR big.bin").substr(0, 4), "150 ");
        // EXPECT_TRUE is used instead of EXPECT_EQ so that a mismatch does not print megabytes of
        // content.
        EXPECT_TRUE(data->ReadToClose() == content.substr(3)) << "the bytes differ";
        EXPECT_EQ(control->ReadLine(), "226 File sent ok.");
        std::size_t whole = (content.size() - 3) / static_cast<std::size_t>(size);
        ASSERT_EQ(blocks.size(), whole + 1);
        EXPECT_EQ(std::count(blocks.begin(), blocks.end(), size), static_cast<long>(whole));
        EXPECT_EQ(blocks.back(), static_cast<int>((content.size() - 3) % static_cast<std::size_t>(size)));
    }
}

// A speed limit lowers the block size for the last blocks of each second and restores it:
// the session keeps one buffer throughout instead of allocating one per block.
TEST_F(TransferFixture, BlockSizeChangesKeepTheSessionsBuffer) {
    // RcvBlock's address is taken at the largest size. Every later size, larger or smaller, must
    // return the same address while RcvSize reports the new value.
    engine::TFtpCtrlSocket& c = *server->ClientList.front();
    c.SetRcvSize(65535);
    const char* block = c.RcvBlock();
    for (int size : {1000, 1, 65535, 4096}) {
        c.SetRcvSize(size);
        EXPECT_EQ(c.RcvBlock(), block) << size;
        EXPECT_EQ(c.RcvSize(), size);
    }
}

// A client that closes its data connection before the end of a download, with a FIN or only
// its sending half while it goes on reading, has not got the file: "226 File sent ok." would
// tell it that a cut file is whole.
TEST_F(TransferFixture, DataConnectionClosedByTheClientBeforeTheEndIsNoFileSent) {
    // A raw socket stands in for the client so that the kind of close can be chosen per round.
    // Both rounds must end in "426 Cannot retrieve." without the "Aborting." of an ABOR, and the
    // NOOP afterwards shows that the session still takes commands.
    WriteFile("big", std::string(8 << 20, 'b'));
    for (int sendingHalfOnly : {1, 0}) {
        SCOPED_TRACE(sendingHalfOnly);
        platform::SocketHandle h = platform::InvalidSocket;
        ASSERT_EQ(platform::net::CreateTcp(h), 0);
        platform::net::Connect(h, "127.0.0.1", PassivePort());
        EXPECT_EQ(Cmd("RETR big").substr(0, 4), "150 ");
        char buf[4096];
        int err = 0;
        // Waits, up to 200 turns of the loop, until the first bytes arrive, so that the close
        // falls in the middle of the 8 MiB download.
        for (int i = 0; i < 200 && platform::net::Receive(h, buf, sizeof buf, err) <= 0; ++i) loop.RunOnce(2);
        if (sendingHalfOnly) platform::net::Shutdown(h, 1);
        else platform::net::Shutdown(h, 2);
        EXPECT_EQ(control->ReadLine(), "426 Cannot retrieve.");
        platform::net::Close(h);
        EXPECT_EQ(Cmd("NOOP"), "200 NOOP command successful.");
    }
}

// Offsets past 4 GiB (a sparse file, so nothing large is written): a resumed download starts at
// the exact byte and a resumed upload writes exactly there.
TEST_F(TransferFixture, ResumesPastFourGiBAreByteExact) {
    // base is 2^32 + 10 = 4294967306. resize_file extends the file to base and "tail bytes" is
    // written there, so the file ends at base + 10.
    const std::int64_t base = (std::int64_t{1} << 32) + 10;
    std::ofstream(root / "huge.bin", std::ios::binary).close();
    fs::resize_file(root / "huge.bin", static_cast<std::uintmax_t>(base));
    {
        std::fstream f(root / "huge.bin", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(base);
        f << "tail bytes";
    }
    // REST base + 5 skips "tail ", so the download must be exactly "bytes"; an offset cut to 32
    // bits would land in the zero-filled start instead.
    auto down = Passive();
    EXPECT_EQ(Cmd("REST " + std::to_string(base + 5)),
              "350 REST supported. Ready to resume at byte offset " + std::to_string(base + 5) + ".");
    EXPECT_EQ(Cmd("RETR huge.bin").substr(0, 4), "150 ");
    EXPECT_EQ(down->ReadToClose(), "bytes");
    EXPECT_EQ(control->ReadLine(), "226 File sent ok.");

    // REST base + 10 is the current end, so STOR writes "more" there and the size becomes base +
    // 14.
    auto up = Passive();
    Cmd("REST " + std::to_string(base + 10));
    EXPECT_EQ(Cmd("STOR huge.bin"), "150 Opening data connection for huge.bin.");
    up->Send("more");
    up->Close();
    EXPECT_EQ(control->ReadLine(), "226 File received ok.");
    ASSERT_EQ(fs::file_size(root / "huge.bin"), static_cast<std::uintmax_t>(base + 14));
    std::ifstream in(root / "huge.bin", std::ios::binary);
    in.seekg(base);
    std::string tail(14, '\0');
    in.read(tail.data(), 14);
    EXPECT_EQ(tail, "tail bytesmore");
}

// A stream that stops giving bytes short of its size (a read error on the disk) ends the
// download as a failure: the client must not be told that a cut file was sent.
TEST_F(TransferFixture, ReadFailureBeforeTheEndIsNoFileSent) {
    // The stream gives 10 bytes on its first read of at least 10 bytes and 0 ever after, while
    // Size claims 100, so the download runs dry 90 bytes short.
    struct FailingStream : engine::TStream {
        std::int64_t pos = 0;
        long Read(void* buf, std::size_t len) override {
            if (pos > 0 || len < 10) return 0;
            std::memset(buf, 'r', 10);
            pos = 10;
            return 10;
        }
        long Write(const void*, std::size_t) override { return 0; }
        std::int64_t Seek(std::int64_t) override { return pos; }
        std::int64_t Position() const override { return pos; }
        std::int64_t Size() const override { return 100; }
    };
    WriteFile("disk.bin", std::string(100, 'd'));
    // After the data connection is made, the handler swaps the session's stream for the failing
    // one in place of the real file's stream.
    server->OnRetrSessionConnected = [](auto&, engine::TFtpCtrlSocket& c, auto&, int) {
        c.DataStream = std::make_unique<FailingStream>();
    };
    auto data = Passive();
    EXPECT_EQ(Cmd("RETR disk.bin").substr(0, 4), "150 ");
    EXPECT_EQ(data->ReadToClose(), std::string(10, 'r'));
    EXPECT_EQ(control->ReadLine(), "426 Cannot retrieve.Aborting.");
    EXPECT_EQ(Cmd("NOOP"), "200 NOOP command successful.");
}
