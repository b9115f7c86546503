#include "bench/TransferSession.h"

#include <cstdio>

#include "bench/RunStats.h"

namespace tessel::bench {

std::optional<Endpoint> PassiveEndpoint(const std::string& reply) {
    auto open = reply.find('(');
    if (open == std::string::npos) return std::nullopt;
    int f[6];
    if (std::sscanf(reply.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) != 6)
        return std::nullopt;
    // Every field must fit a byte; larger values are rejected rather than wrapped into another
    // address or port.
    for (int v : f)
        if (v < 0 || v > 255) return std::nullopt;
    Endpoint e;
    e.address = std::to_string(f[0]) + "." + std::to_string(f[1]) + "." + std::to_string(f[2]) + "." +
                std::to_string(f[3]);
    e.port = static_cast<std::uint16_t>(f[4] * 256 + f[5]);
    return e;
}

TransferSession::TransferSession(TransferSettings settings)
    : settings_(std::move(settings)), control_(loop_, *this), data_(loop_, *this) {
    data_.CountLineEnds(settings_.countLineEnds);
}

bool TransferSession::Run(const std::vector<TransferJob>& jobs) {
    jobs_ = &jobs;
    control_.Open(settings_.target, Clock::now() + settings_.replyTimeout);
    while (phase_ != Phase::Done) {
        // The 100 ms poll bounds how late a deadline is noticed.
        loop_.RunOnce(100);
        auto now = Clock::now();
        control_.CheckDeadline(now);
        // Once the final reply has come, the data end must follow within replyTimeout or the
        // session fails.
        if (phase_ == Phase::Final && finalReply_ && !dataEnded_ && now >= dataDeadline_)
            Fail("the data connection stayed open after the final reply");
    }
    control_.Close();
    data_.Close();
    return failure_.empty();
}

void TransferSession::Send(Phase next, const std::string& line) {
    // The phase is set before sending, so the reply is judged against the command that caused it.
    phase_ = next;
    control_.Send(line, Clock::now() + settings_.replyTimeout);
}

void TransferSession::OnReply(const Reply& r) {
    // expect records the failure itself, so its callers only return on false.
    auto expect = [&](std::initializer_list<int> codes) {
        for (int c : codes)
            if (r.code == c) return true;
        Fail("unexpected reply: " + r.firstLine);
        return false;
    };
    switch (phase_) {
        case Phase::Greeting:
            if (expect({220})) Send(Phase::User, "USER " + settings_.user);
            return;
        case Phase::User:
            if (!expect({230, 331})) return;
            // 230 means no password is needed, so PASS is skipped.
            if (r.code == 230) return Send(Phase::Type, "TYPE I");
            return Send(Phase::Pass, "PASS " + settings_.password);
        case Phase::Pass:
            if (expect({230})) Send(Phase::Type, "TYPE I");
            return;
        case Phase::Type:
            if (!expect({200})) return;
            if (OnSpanEdge) OnSpanEdge();
            spanBegin_ = Clock::now();
            return NextJob();
        case Phase::Prepare:
            // The prepare command's reply is taken whatever its code.
            return Send(Phase::Pasv, "PASV");
        case Phase::Pasv:
            if (expect({227})) StartCommand(r);
            return;
        case Phase::Command:
            if (!expect({125, 150})) return;
            phase_ = Phase::Final;
            // After 125/150 the final reply comes without a new command; Await renews the deadline
            // for it.
            control_.Await(Clock::now() + settings_.replyTimeout);
            return;
        case Phase::Final:
            if (!expect({226, 250})) return;
            finalReply_ = true;
            dataDeadline_ = Clock::now() + settings_.replyTimeout;
            return FinishJobIfDone();
        case Phase::Quit:
            phase_ = Phase::Done;
            return;
        case Phase::Done:
            return;
    }
}

void TransferSession::NextJob() {
    // True after the last job, or at once when the job list is empty.
    if (job_ == jobs_->size()) {
        spanEnd_ = Clock::now();
        if (OnSpanEdge) OnSpanEdge();
        return Send(Phase::Quit, "QUIT");
    }
    const TransferJob& job = (*jobs_)[job_];
    if (!job.prepare.empty()) return Send(Phase::Prepare, job.prepare);
    Send(Phase::Pasv, "PASV");
}

void TransferSession::StartCommand(const Reply& pasv) {
    auto to = PassiveEndpoint(pasv.firstLine);
    if (!to) return Fail("cannot read " + pasv.firstLine);
    const TransferJob& job = (*jobs_)[job_];
    // Both flags are cleared before the data connection opens, so the previous job's state cannot
    // end this one.
    finalReply_ = dataEnded_ = false;
    // The server may accept the data connection only once it has the command: connect first,
    // send the command at once, and let the bytes of an upload wait in the socket until then.
    if (job.upload) data_.Upload(*to, job.uploadBytes);
    else data_.Download(*to);
    jobBegin_ = Clock::now();
    Send(Phase::Command, job.command);
}

void TransferSession::OnDataEnded(int code) {
    // A nonzero code is a socket error; 0 is a normal end.
    if (code != 0) return Fail("data connection: " + DescribeFailure(Failure::Io, code));
    dataEnded_ = true;
    FinishJobIfDone();
}

void TransferSession::FinishJobIfDone() {
    if (!finalReply_ || !dataEnded_) return;
    // took runs from just before the command was sent to whichever of the two ends came last.
    results_.push_back({data_.Bytes(), data_.LineEnds(), Clock::now() - jobBegin_});
    ++job_;
    NextJob();
}

void TransferSession::OnFailure(Failure kind, int code) {
    if (phase_ == Phase::Quit) {
        phase_ = Phase::Done;  // a server that closes right after 221 is fine
        return;
    }
    Fail(DescribeFailure(kind, code));
}

void TransferSession::Fail(const std::string& reason) {
    // Only the first reason is kept; later calls still close both connections and set Done.
    if (failure_.empty()) {
        failure_ = reason;
        // The phase picks the prefix: a failure in Final of "RETR a" reads "RETR a: ...", while
        // Greeting, User, Pass, Type, Quit and Done give "login: ...".
        bool inJob = phase_ == Phase::Prepare || phase_ == Phase::Pasv || phase_ == Phase::Command ||
                     phase_ == Phase::Final;
        if (inJob && job_ < jobs_->size()) failure_ = (*jobs_)[job_].command + ": " + reason;
        if (!inJob) failure_ = "login: " + reason;
    }
    control_.Close();
    data_.Close();
    phase_ = Phase::Done;
}

}  // namespace tessel::bench
