// Sessions per second: N clients, each running the script over and over on a fresh
// connection, for a fixed time or number of sessions.
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "bench/Modes.h"
#include "bench/RunStats.h"
#include "bench/Script.h"

namespace tessel::bench {

namespace {

using namespace std::chrono_literals;

// Filled by RunSessions from the options. replyTimeout bounds each single reply, while duration
// bounds the whole run.
struct SessionsSettings {
    Endpoint target;
    Script script;
    int clients = 1;
    long count = 0;  // 0: as many as the duration allows
    Clock::duration duration{};
    Clock::duration replyTimeout{};
    bool reset = false;
};

// After a failure a client waits a little, so that a refusing server is not hammered
// in a tight loop that would only measure the generator.
constexpr auto kRetryDelay = 20ms;
// Each client's reply deadline is checked only this often, so a timeout can be noticed up to about
// this late.
constexpr auto kSweepInterval = 100ms;

class SessionsRun;

// One simulated client that reuses one ControlConnection for session after session. step_ indexes
// the script step whose reply is awaited, and began_ is where the session's latency sample starts.
class SessionClient final : public ControlListener {
public:
    explicit SessionClient(SessionsRun& run);
    void Start();
    void Sweep(Clock::time_point now) { conn_.CheckDeadline(now); }
    void Abandon();
    void OnReply(const Reply& reply) override;
    void OnFailure(Failure kind, int code) override;

private:
    void Fail(const std::string& reason);

    SessionsRun& run_;
    ControlConnection conn_;
    std::size_t step_ = 0;
    Clock::time_point began_{};
};

// Owns the event loop, the clients and the counters. Clients report back through MayStart,
// Completed and Failed, and Run turns the loop until Finished says stop.
class SessionsRun {
public:
    explicit SessionsRun(SessionsSettings s) : settings_(std::move(s)) {}
    int Run();

    platform::EventLoop& Loop() { return loop_; }
    const SessionsSettings& Settings() const { return settings_; }
    Clock::time_point ReplyDeadline() const { return Clock::now() + settings_.replyTimeout; }
    bool MayStart();
    void Completed(Clock::duration took);
    void Failed(const std::string& reason);

private:
    bool Finished(Clock::time_point now) const;
    void Report(Clock::duration elapsed, const CpuMeter& cpu);

    // The loop outlives the clients: their destructors unwatch their sockets.
    platform::EventLoop loop_;
    SessionsSettings settings_;
    std::vector<std::unique_ptr<SessionClient>> clients_;
    long started_ = 0;
    long completed_ = 0;
    FailureTally failures_;
    LatencyLog latency_;
    Clock::time_point begin_{}, end_{}, lastDone_{};
    bool interrupted_ = false;
};

SessionClient::SessionClient(SessionsRun& run) : run_(run), conn_(run.Loop(), *this) {}

void SessionClient::Start() {
    // MayStart both checks and counts, so a client refused here stays idle for the rest of the
    // run.
    if (!run_.MayStart()) return;
    step_ = 0;
    began_ = Clock::now();
    conn_.Open(run_.Settings().target, run_.ReplyDeadline());
}

void SessionClient::Abandon() { conn_.Close(run_.Settings().reset); }

void SessionClient::OnReply(const Reply& reply) {
    // Preliminary 1xx replies do not finish the step: wait for the next reply with a fresh
    // deadline.
    if (reply.code >= 100 && reply.code < 200) return conn_.Await(run_.ReplyDeadline());
    const auto& steps = run_.Settings().script.steps;
    const Step& step = steps[step_];
    if (!step.Accepts(reply.code)) return Fail(step.name + " got " + std::to_string(reply.code));
    // For example, USER answered 230 moves step_ from 1 to 3, the PWD step.
    step_ += Script::SkipsPassword(step, reply.code) ? 2 : 1;
    if (step_ < steps.size()) return conn_.Send(steps[step_].command, run_.ReplyDeadline());
    conn_.Close(run_.Settings().reset);
    // The sample is taken after Close, so closing counts toward the session's time.
    run_.Completed(Clock::now() - began_);
    // The next session starts later from the loop, not from inside this callback of conn_.
    run_.Loop().Post([this] { Start(); });
}

void SessionClient::OnFailure(Failure kind, int code) {
    auto reason = DescribeFailure(kind, code);
    // Connect failures carry no step prefix; others name the step, as in "USER: no reply in time".
    if (kind != Failure::Connect) reason = run_.Settings().script.steps[step_].name + ": " + reason;
    Fail(reason);
}

void SessionClient::Fail(const std::string& reason) {
    conn_.Close(run_.Settings().reset);
    run_.Failed(reason);
    // A one-shot timer retries after kRetryDelay; Start itself declines once the run is over.
    run_.Loop().SetTimer(kRetryDelay, false, [this] { Start(); });
}

bool SessionsRun::MayStart() {
    if (Finished(Clock::now())) return false;
    // count caps sessions started, not finished: with count 100, the 101st start is refused
    // whatever the number of clients.
    if (settings_.count > 0 && started_ >= settings_.count) return false;
    ++started_;
    return true;
}

void SessionsRun::Completed(Clock::duration took) {
    ++completed_;
    latency_.Add(took);
    lastDone_ = Clock::now();
}

void SessionsRun::Failed(const std::string& reason) {
    failures_.Add(reason);
    lastDone_ = Clock::now();
}

bool SessionsRun::Finished(Clock::time_point now) const {
    if (interrupted_ || now >= end_) return true;
    // A counted run also ends once completions plus failures reach count.
    return settings_.count > 0 && completed_ + failures_.Total() >= settings_.count;
}

int SessionsRun::Run() {
    loop_.OnSignal(platform::SignalKind::Interrupt, [this] { interrupted_ = true; });
    loop_.OnSignal(platform::SignalKind::Terminate, [this] { interrupted_ = true; });
    // All clients exist before any starts, and clients_ does not grow later.
    for (int i = 0; i < settings_.clients; ++i) clients_.push_back(std::make_unique<SessionClient>(*this));
    CpuMeter cpu;
    begin_ = lastDone_ = Clock::now();
    end_ = begin_ + settings_.duration;
    for (auto& c : clients_) c->Start();
    auto nextSweep = begin_ + kSweepInterval;
    // Each turn waits until the earlier of the run's end and the next sweep, so a timed run stops
    // close to end_.
    for (auto now = begin_; !Finished(now); now = Clock::now()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(std::min(end_, nextSweep) - now);
        // A negative wait is clamped to 0, so RunOnce polls without blocking.
        loop_.RunOnce(static_cast<int>(std::max<long long>(wait.count(), 0)));
        if (Clock::now() < nextSweep) continue;
        // Advancing by a fixed step keeps sweeps on a grid from begin_ instead of drifting with
        // loop delays.
        nextSweep += kSweepInterval;
        for (auto& c : clients_) c->Sweep(Clock::now());
    }
    // A counted run ends with its last session; a timed run owns the whole period.
    bool counted = settings_.count > 0 && !interrupted_ && lastDone_ < end_;
    // For example, count 1000 reached at 2.4 s of a 5 s duration gives elapsed 2.4 s, so
    // per_second is completed / 2.4.
    auto elapsed = (counted ? lastDone_ : std::min(Clock::now(), end_)) - begin_;
    // Sessions still in progress are closed here and count neither as completed nor as failed.
    for (auto& c : clients_) c->Abandon();
    Report(elapsed, cpu);
    // The exit status is 1 when no session completed.
    return completed_ > 0 ? 0 : 1;
}

void SessionsRun::Report(Clock::duration elapsed, const CpuMeter& cpu) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    // snprintf truncates at 512 bytes instead of writing past the buffer, for example with a very
    // long script name.
    char line[512];
    std::snprintf(line, sizeof line,
                  "sessions script=%s clients=%d seconds=%.3f completed=%ld failed=%ld per_second=%.1f "
                  "p50_ms=%.3f p99_ms=%.3f client_cpu=%.2f%s",
                  settings_.script.name.c_str(), settings_.clients, seconds, completed_, failures_.Total(),
                  seconds > 0 ? static_cast<double>(completed_) / seconds : 0.0, latency_.PercentileMs(0.5),
                  latency_.PercentileMs(0.99), cpu.ShareOfOneCore(elapsed), interrupted_ ? " interrupted=1" : "");
    std::cout << line << '\n';
    failures_.Print(std::cout);
    std::cout.flush();
}

}  // namespace

// Without --user only the greeting is measured; with it, the login script. RejectUnused runs
// before anything connects, so a misspelt option fails first.
int RunSessions(Options& options) {
    SessionsSettings s;
    s.target = TargetOf(options);
    s.clients = static_cast<int>(options.Number("clients", 1, 1, 10000));
    s.count = options.Number("count", 0, 1, 100000000);
    s.duration = options.Duration("duration", 5, 3600);
    s.replyTimeout = options.Duration("timeout", 10, 600);
    s.reset = options.Flag("reset");
    auto user = options.Text("user", "");
    auto pass = options.Text("pass", "");
    options.RejectUnused();
    s.script = user.empty() ? ConnectScript() : LoginScript(user, pass);
    return SessionsRun(std::move(s)).Run();
}

}  // namespace tessel::bench
