#pragma once
// One logged-in control connection that runs a list of transfers, each over a data connection
// of its own opened with PASV, one after the other, as a plain client does.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/ControlConnection.h"
#include "bench/DataConnection.h"

namespace tessel::bench {

struct TransferJob {
    std::string command;         // "RETR name", "STOR name", "LIST dir"
    bool upload = false;
    std::int64_t uploadBytes = 0;
    std::string prepare;  // sent before the transfer, untimed, whatever its reply ("DELE name")
};

struct TransferResult {
    std::int64_t bytes = 0;
    std::int64_t lineEnds = 0;
    Clock::duration took{};  // from sending the command to its final reply and the data's end
};

struct TransferSettings {
    Endpoint target;
    std::string user, password;
    Clock::duration replyTimeout{};
    bool countLineEnds = false;
};

// "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)." -> the endpoint it names.
std::optional<Endpoint> PassiveEndpoint(const std::string& reply);

class TransferSession final : public ControlListener, public DataListener {
public:
    explicit TransferSession(TransferSettings settings);

    // Runs the jobs in order; false with the reason when one failed. Results of the jobs
    // that completed are in Results(); Span() is the time from the first PASV to the end of
    // the last job.
    bool Run(const std::vector<TransferJob>& jobs);
    const std::vector<TransferResult>& Results() const { return results_; }
    const std::string& FailureReason() const { return failure_; }
    Clock::duration Span() const { return spanEnd_ - spanBegin_; }

    // Called once right before the first job and once right after the last one: the moment
    // to read processor counters.
    std::function<void()> OnSpanEdge;

    void OnReply(const Reply& reply) override;
    void OnFailure(Failure kind, int code) override;
    void OnDataEnded(int code) override;

private:
    enum class Phase { Greeting, User, Pass, Type, Prepare, Pasv, Command, Final, Quit, Done };

    void Send(Phase next, const std::string& line);
    void NextJob();
    void StartCommand(const Reply& pasv);
    void FinishJobIfDone();
    void Fail(const std::string& reason);

    platform::EventLoop loop_;  // outlives the connections below
    TransferSettings settings_;
    ControlConnection control_;
    DataConnection data_;
    const std::vector<TransferJob>* jobs_ = nullptr;
    std::size_t job_ = 0;
    Phase phase_ = Phase::Greeting;
    bool finalReply_ = false, dataEnded_ = false;
    Clock::time_point jobBegin_{}, spanBegin_{}, spanEnd_{};
    Clock::time_point dataDeadline_{};  // for the data's end once the final reply came
    std::vector<TransferResult> results_;
    std::string failure_;
};

}  // namespace tessel::bench
