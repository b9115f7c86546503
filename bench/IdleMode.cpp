// Idle connections: open K control connections, a bounded number at a time, wait for
// every greeting, then hold them open while the caller measures the server.
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "bench/Modes.h"
#include "bench/RunStats.h"

namespace tessel::bench {

namespace {

using namespace std::chrono_literals;

// The idle mode's parameters, filled once by RunIdle from the command line.
struct IdleSettings {
    Endpoint target;
    long connections = 0;
    long parallel = 0;  // connections waiting for their greeting at one time
    Clock::duration greetingTimeout{};
    long retries = 0;  // new attempts for a connection that got no greeting in time
    Clock::duration rampLimit{};
    Clock::duration hold{};
    bool releaseOnInput = false;
};

// Deadlines are checked only at this cadence, so a greeting time-out can fire up to about 100 ms
// late.
constexpr auto kSweepInterval = 100ms;
constexpr platform::SocketHandle kStandardInput = 0;

class IdleRun;

// One connection of the idle run. It waits for a 220 greeting, retries after a time-out while
// attempts remain, and is then held. After a retry it stays Waiting; otherwise it moves only
// forward, from Waiting to Held or Gone and from Held to Gone.
class IdleConnection final : public ControlListener {
public:
    explicit IdleConnection(IdleRun& run);
    void Open();
    void Sweep(Clock::time_point now) { conn_.CheckDeadline(now); }
    void Release() { conn_.Close(); }
    // Closes a connection still waiting for its greeting; true if it was one.
    bool GiveUp();
    void OnReply(const Reply& reply) override;
    void OnFailure(Failure kind, int code) override;

private:
    enum class State { Waiting, Held, Gone };
    IdleRun& run_;
    ControlConnection conn_;
    State state_ = State::Waiting;
    // The first Open makes this 1, and a retry needs attempts_ at most retries, so retries=2
    // allows three attempts in all.
    long attempts_ = 0;
};

// Owns the loop and every connection. Greeted, Failed, Dropped and the ramp's GiveUp loop keep
// waiting_ and held_ in step with the connections' states, which RampDone relies on.
class IdleRun {
public:
    explicit IdleRun(IdleSettings s) : settings_(std::move(s)) {}
    int Run();

    platform::EventLoop& Loop() { return loop_; }
    const IdleSettings& Settings() const { return settings_; }
    void Greeted();
    void Failed(const std::string& reason);
    void Dropped(const std::string& reason);
    void Retried() { ++retried_; }

private:
    void OpenMore();
    void Ramp();
    void Hold();
    void WatchInput();
    void RunUntil(Clock::time_point end, bool (IdleRun::*done)() const);
    // The ramp ends on release, or when all K connections have been opened and none is still
    // waiting.
    bool RampDone() const { return released_ || (opened_ == settings_.connections && waiting_ == 0); }
    bool HoldDone() const { return released_; }

    platform::EventLoop loop_;
    IdleSettings settings_;
    std::vector<std::unique_ptr<IdleConnection>> conns_;
    long opened_ = 0, waiting_ = 0, held_ = 0, dropped_ = 0, retried_ = 0;
    FailureTally failures_, drops_;
    bool released_ = false;
};

IdleConnection::IdleConnection(IdleRun& run) : run_(run), conn_(run.Loop(), *this) {}

void IdleConnection::Open() {
    ++attempts_;
    conn_.Open(run_.Settings().target, Clock::now() + run_.Settings().greetingTimeout);
}

bool IdleConnection::GiveUp() {
    if (state_ != State::Waiting) return false;
    conn_.Close();
    state_ = State::Gone;
    return true;
}

void IdleConnection::OnReply(const Reply& reply) {
    // Only the greeting matters; later replies on held or given-up connections are ignored.
    if (state_ != State::Waiting) return;  // e.g. a time-out notice before the server closes
    if (reply.code >= 100 && reply.code < 200) {
        // A preliminary 1xx reply re-arms the greeting deadline and keeps waiting.
        return conn_.Await(Clock::now() + run_.Settings().greetingTimeout);
    }
    if (reply.code == 220) {
        state_ = State::Held;
        // Hold clears the deadline, so a held connection never times out.
        conn_.Hold();
        return run_.Greeted();
    }
    // Any other final code is a failed greeting; counting it frees a parallel slot for the next
    // connection.
    conn_.Close();
    state_ = State::Gone;
    run_.Failed("greeting got " + std::to_string(reply.code));
}

void IdleConnection::OnFailure(Failure kind, int code) {
    // A listener whose accept queue overflowed may drop a handshake the client already
    // took as complete; such a connection never greets, and a new attempt usually does.
    if (state_ == State::Waiting && kind == Failure::Timeout && attempts_ <= run_.Settings().retries) {
        run_.Retried();
        // A retry reuses this object and keeps its parallel slot, so waiting_ is left as it is.
        return Open();
    }
    auto was = state_;
    state_ = State::Gone;
    if (was == State::Waiting) run_.Failed(DescribeFailure(kind, code));
    else if (was == State::Held) run_.Dropped(DescribeFailure(kind, code));
}

void IdleRun::Greeted() {
    --waiting_;
    ++held_;
    // Each settled connection frees a slot, so OpenMore tops the count up to parallel.
    OpenMore();
}

void IdleRun::Failed(const std::string& reason) {
    --waiting_;
    failures_.Add(reason);
    OpenMore();
}

void IdleRun::Dropped(const std::string& reason) {
    // A held connection that failed during the ramp or the hold is counted as a drop; waiting_ is
    // untouched because it had already been settled.
    --held_;
    ++dropped_;
    drops_.Add(reason);
}

void IdleRun::OpenMore() {
    // With connections=1000 and parallel=4, four start at once, and each greeting or failure
    // starts the next until 1000 have been opened.
    while (!released_ && opened_ < settings_.connections && waiting_ < settings_.parallel) {
        ++opened_;
        ++waiting_;
        // Each connection lives behind a unique_ptr, so its address stays put as the vector grows;
        // its socket callbacks capture that address.
        conns_.push_back(std::make_unique<IdleConnection>(*this));
        conns_.back()->Open();
    }
}

void IdleRun::RunUntil(Clock::time_point end, bool (IdleRun::*done)() const) {
    auto nextSweep = Clock::now() + kSweepInterval;
    // The done check runs after each RunOnce, so a signal, a greeting or input ends the wait
    // promptly.
    for (auto now = Clock::now(); now < end && !(this->*done)(); now = Clock::now()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(end, nextSweep) - now);
        // Blocks no longer than the next sweep or the end; a negative wait is clamped to 0, so a
        // late pass polls without blocking.
        loop_.RunOnce(static_cast<int>(std::max<long long>(wait.count(), 0)));
        // nextSweep moves in fixed steps, so a late sweep does not shift the ones after it.
        if (Clock::now() < nextSweep) continue;
        nextSweep += kSweepInterval;
        for (auto& c : conns_) c->Sweep(Clock::now());
    }
}

void IdleRun::Ramp() {
    auto begin = Clock::now();
    OpenMore();
    RunUntil(begin + settings_.rampLimit, &IdleRun::RampDone);
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    for (auto& c : conns_) {
        // GiveUp is true only for connections still waiting at the ramp limit; counting each as a
        // failure brings waiting_ back to 0.
        if (!c->GiveUp()) continue;
        --waiting_;
        failures_.Add("still waiting for the greeting at the ramp limit");
    }
    char line[256];
    std::snprintf(line, sizeof line, "ready connections=%ld opened=%ld held=%ld failed=%ld retried=%ld seconds=%.3f%s",
                  settings_.connections, opened_, held_, failures_.Total(), retried_, seconds,
                  released_ ? " interrupted=1" : "");
    std::cout << line << '\n';
    failures_.Print(std::cout);
    std::cout.flush();
}

void IdleRun::WatchInput() {
    // A regular file or /dev/null cannot be watched; then only a signal or the hold time ends.
    loop_.Watch(kStandardInput, platform::IoRead | platform::IoClose, [this](unsigned) {
        // Unwatching on the first readiness keeps unread input from waking the loop again and
        // again.
        loop_.Unwatch(kStandardInput);
        released_ = true;
    });
}

void IdleRun::Hold() {
    if (settings_.releaseOnInput) WatchInput();
    auto begin = Clock::now();
    RunUntil(begin + settings_.hold, &IdleRun::HoldDone);
    double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    // Closes every connection, including those already gone, whose Close finds no socket and
    // returns.
    for (auto& c : conns_) c->Release();
    std::printf("released held=%ld dropped=%ld seconds=%.3f\n", held_, dropped_, seconds);
    std::fflush(stdout);
    drops_.Print(std::cout);
    std::cout.flush();
}

int IdleRun::Run() {
    // Handlers only set the flag; RunUntil sees it after the current RunOnce returns.
    loop_.OnSignal(platform::SignalKind::Interrupt, [this] { released_ = true; });
    loop_.OnSignal(platform::SignalKind::Terminate, [this] { released_ = true; });
    loop_.OnSignal(platform::SignalKind::HangUp, [this] { released_ = true; });
    conns_.reserve(static_cast<std::size_t>(settings_.connections));
    Ramp();
    Hold();
    // Exits 0 if any connection was ever greeted, whether it is still held or was dropped later.
    return held_ + dropped_ > 0 ? 0 : 1;
}

}  // namespace

int RunIdle(Options& options) {
    IdleSettings s;
    s.target = TargetOf(options);
    // Arguments are the default, then the allowed range: 1000, within 1 to 100000.
    s.connections = options.Number("connections", 1000, 1, 100000);
    s.parallel = options.Number("parallel", 4, 1, 10000);
    s.greetingTimeout = options.Duration("timeout", 5, 600);
    s.retries = options.Number("retries", 2, 0, 100);
    s.rampLimit = options.Duration("ramp-limit", 120, 3600);
    s.hold = options.Duration("hold", 60, 3600);
    s.releaseOnInput = options.Flag("stdin");
    // Called after every look-up, so any option this mode did not ask for is rejected.
    options.RejectUnused();
    return IdleRun(std::move(s)).Run();
}

}  // namespace tessel::bench
