/*
 * Implements the loop with epoll on Linux. One eventfd wakes a blocked wait for messages handed
 * over from other threads, and a signalfd turns blocked signals into readable events. Each turn
 * first finishes leftover posted and turn-end work, then waits until the nearest timer is due,
 * dispatches socket readiness, runs the due timers and finishes the turn again. After every
 * notification, timer or cross-thread message, the posted queue is drained before anything else
 * runs. A watch is identified by its descriptor plus a generation number, so readiness reported
 * for an earlier watch of a reused descriptor is dropped.
 */
#include "platform/EventLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tessel::platform {

namespace {
using Clock = std::chrono::steady_clock;

// Only the three conditions are translated; EPOLLHUP and EPOLLERR need no request because epoll
// always reports them.
unsigned ToEpoll(unsigned c) {
    unsigned e = 0;
    if (c & IoRead) e |= EPOLLIN;
    if (c & IoWrite) e |= EPOLLOUT;
    if (c & IoClose) e |= EPOLLRDHUP;
    return e;
}

int SignalNumber(SignalKind k) {
    switch (k) {
        case SignalKind::Terminate: return SIGTERM;
        case SignalKind::Interrupt: return SIGINT;
        case SignalKind::HangUp: return SIGHUP;
    }
    return SIGTERM;
}
}  // namespace

struct EventLoop::Impl {
    // The generation is taken from nextGeneration on every Watch and travels in the upper 32 bits
    // of the epoll tag.
    struct Watched {
        std::uint32_t generation;
        std::shared_ptr<IoHandler> handler;
    };
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool periodic;
        // Held by shared_ptr so a timer that kills itself while running still has its function
        // alive.
        std::shared_ptr<std::function<void()>> fn;
    };

    int epfd = -1;
    int wakefd = -1;
    int sigfd = -1;
    sigset_t sigmask{};
    std::map<int, std::function<void()>> signalHandlers;
    std::unordered_map<int, Watched> watched;
    std::uint32_t nextGeneration = 1;
    std::map<TimerId, Timer> timers;
    TimerId nextTimer = 1;
    std::deque<std::function<void()>> posted;
    // turnEnd holds AtTurnEnd jobs and turnEndLast holds AtTurnEndLast jobs; FinishTurn drains
    // them.
    std::vector<std::function<void()>> turnEnd;
    std::vector<std::function<void()>> turnEndLast;
    std::mutex crossLock;
    std::deque<std::function<void()>> crossPosted;
    std::thread::id owner = std::this_thread::get_id();
    std::atomic<bool> stopped{false};

    // These two tags cannot collide with a socket tag, whose descriptor half never reaches
    // 0xffffffff.
    static constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};
    static constexpr std::uint64_t kSignalTag = ~std::uint64_t{0} - 1;

    // The wake descriptor is registered for the loop's whole life; the signal descriptor is only
    // created by the first OnSignal.
    Impl() {
        epfd = epoll_create1(EPOLL_CLOEXEC);
        wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWakeTag;
        epoll_ctl(epfd, EPOLL_CTL_ADD, wakefd, &ev);
        sigemptyset(&sigmask);
    }
    ~Impl() {
        if (sigfd >= 0) close(sigfd);
        close(wakefd);
        close(epfd);
    }

    // Adding one to the eventfd counter makes it readable and ends any epoll_wait.
    void Wake() {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakefd, &one, sizeof one);
    }

    void DrainPosted() {
        // A posted message may post again; those run in the same drain, still in order.
        while (!posted.empty()) {
            auto fn = std::move(posted.front());
            posted.pop_front();
            fn();
        }
    }

    // Posted messages first, then the turn-end calls, until neither has anything left.
    void FinishTurn() {
        DrainPosted();
        while (!turnEnd.empty() || !turnEndLast.empty()) {
            std::vector<std::function<void()>> batch;
            // turnEnd is taken whenever it has jobs, so turnEndLast runs only once turnEnd is
            // empty. Jobs that a last batch adds to turnEnd run before any later last batch.
            batch.swap(turnEnd.empty() ? turnEndLast : turnEnd);
            for (auto& fn : batch) fn();
            DrainPosted();
        }
    }

    void DrainCross() {
        std::uint64_t v;
        // Reading resets the eventfd counter, so any number of wakes is answered by one drain. The
        // queue is swapped out under the lock so that handlers run unlocked and can post again.
        [[maybe_unused]] auto n = read(wakefd, &v, sizeof v);
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard g(crossLock);
            batch.swap(crossPosted);
        }
        for (auto& fn : batch) {
            fn();
            DrainPosted();
        }
    }

    void DrainSignals() {
        signalfd_siginfo info{};
        // The descriptor is non-blocking, so the loop ends when no whole record is left.
        while (read(sigfd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            auto it = signalHandlers.find(static_cast<int>(info.ssi_signo));
            if (it != signalHandlers.end()) {
                // A copy, so a handler that replaces its own entry through OnSignal keeps running.
                auto fn = it->second;
                fn();
                DrainPosted();
            }
        }
    }

    int NextTimeoutMs() const {
        // Posted work pending means the wait must not block at all.
        if (!posted.empty()) return 0;
        if (timers.empty()) return -1;
        auto now = Clock::now();
        auto soonest = Clock::time_point::max();
        for (auto& [id, t] : timers) soonest = std::min(soonest, t.due);
        if (soonest <= now) return 0;
        // duration_cast rounds down, so 1 is added to avoid waking just before the timer is due.
        // For example, 2.4 ms left becomes 2 + 1 = 3 ms. The wait is capped at 60 s.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - now).count() + 1;
        return static_cast<int>(std::min<long long>(ms, 60000));
    }

    void RunDueTimers() {
        auto now = Clock::now();
        // The due ids are collected first because a running timer may set or kill timers and
        // change the map.
        std::vector<TimerId> due;
        for (auto& [id, t] : timers)
            if (t.due <= now) due.push_back(id);
        for (TimerId id : due) {
            auto it = timers.find(id);
            if (it == timers.end()) continue;  // killed by an earlier timer of this pass
            auto fn = it->second.fn;
            if (it->second.periodic) {
                // A periodic timer keeps its beat. If it has fallen a full interval or more
                // behind, it is rescheduled from now instead of firing repeatedly to catch up.
                it->second.due += it->second.interval;
                if (it->second.due <= now) it->second.due = now + it->second.interval;
            } else {
                timers.erase(it);
            }
            (*fn)();
            DrainPosted();
        }
    }

    void Dispatch(std::uint64_t tag, std::uint32_t events) {
        if (tag == kWakeTag) return DrainCross();
        if (tag == kSignalTag) return DrainSignals();
        // The lower 32 bits carry the descriptor and the upper 32 bits carry the generation given
        // by Watch.
        int fd = static_cast<int>(tag & 0xffffffffu);
        auto gen = static_cast<std::uint32_t>(tag >> 32);
        auto it = watched.find(fd);
        // Drops events for a descriptor that was unwatched, or re-watched with a new generation,
        // earlier in the same batch.
        if (it == watched.end() || it->second.generation != gen) return;  // stale event
        unsigned c = 0;
        if (events & (EPOLLIN | EPOLLPRI)) c |= IoRead;
        if (events & EPOLLOUT) c |= IoWrite;
        // Hang-up and error are reported as IoClose, alongside IoRead if data is also waiting.
        if (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) c |= IoClose;
        auto handler = it->second.handler;  // keeps it alive if it unwatches itself
        (*handler)(c);
        DrainPosted();
    }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}
EventLoop::~EventLoop() = default;

EventLoop& EventLoop::Main() {
    static EventLoop loop;
    return loop;
}

// Every call replaces the handler and gives a new generation, so earlier pending events for this
// descriptor become stale.
void EventLoop::Watch(SocketHandle h, unsigned conditions, IoHandler handler) {
    int fd = static_cast<int>(h);
    std::uint32_t gen = impl_->nextGeneration++;
    impl_->watched[fd] = Impl::Watched{gen, std::make_shared<IoHandler>(std::move(handler))};
    epoll_event ev{};
    ev.events = ToEpoll(conditions);
    ev.data.u64 = (static_cast<std::uint64_t>(gen) << 32) | static_cast<std::uint32_t>(fd);
    // ADD fails for a descriptor that is already registered; MOD then updates its conditions and
    // tag.
    if (epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, fd, &ev) != 0)
        epoll_ctl(impl_->epfd, EPOLL_CTL_MOD, fd, &ev);
}

void EventLoop::Modify(SocketHandle h, unsigned conditions) {
    int fd = static_cast<int>(h);
    auto it = impl_->watched.find(fd);
    if (it == impl_->watched.end()) return;
    epoll_event ev{};
    ev.events = ToEpoll(conditions);
    // The tag keeps the current generation, so events stay valid across a change of conditions.
    ev.data.u64 = (static_cast<std::uint64_t>(it->second.generation) << 32) | static_cast<std::uint32_t>(fd);
    epoll_ctl(impl_->epfd, EPOLL_CTL_MOD, fd, &ev);
}

void EventLoop::Unwatch(SocketHandle h) {
    int fd = static_cast<int>(h);
    // The epoll registration is only removed for handles this loop knows of.
    if (impl_->watched.erase(fd) > 0) epoll_ctl(impl_->epfd, EPOLL_CTL_DEL, fd, nullptr);
}

EventLoop::TimerId EventLoop::SetTimer(std::chrono::milliseconds interval, bool periodic,
                                       std::function<void()> fn) {
    TimerId id = impl_->nextTimer++;
    // The first call comes one interval after SetTimer, and periodic calls follow one interval
    // apart.
    impl_->timers[id] = Impl::Timer{Clock::now() + interval, interval, periodic,
                                    std::make_shared<std::function<void()>>(std::move(fn))};
    return id;
}

void EventLoop::KillTimer(TimerId id) { impl_->timers.erase(id); }

void EventLoop::Post(std::function<void()> fn) { impl_->posted.push_back(std::move(fn)); }

void EventLoop::AtTurnEnd(std::function<void()> fn) { impl_->turnEnd.push_back(std::move(fn)); }

void EventLoop::AtTurnEndLast(std::function<void()> fn) { impl_->turnEndLast.push_back(std::move(fn)); }

void EventLoop::PostFromThread(std::function<void()> fn) {
    {
        std::lock_guard g(impl_->crossLock);
        impl_->crossPosted.push_back(std::move(fn));
    }
    // Wakes the loop so a blocked wait returns and DrainCross runs the job.
    impl_->Wake();
}

void EventLoop::RunOnLoop(const std::function<void()>& fn) {
    if (InLoopThread()) {
        fn();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing by reference holds because this thread blocks on finished.get() until the job has
    // run. An exception thrown on the loop thread is rethrown here.
    PostFromThread([&fn, &done] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

void EventLoop::OnSignal(SignalKind kind, std::function<void()> fn) {
    int sig = SignalNumber(kind);
    impl_->signalHandlers[sig] = std::move(fn);
    sigaddset(&impl_->sigmask, sig);
    // The signal is blocked in the calling thread so that it arrives through the signalfd instead
    // of its default action.
    pthread_sigmask(SIG_BLOCK, &impl_->sigmask, nullptr);
    if (impl_->sigfd < 0) {
        impl_->sigfd = signalfd(-1, &impl_->sigmask, SFD_NONBLOCK | SFD_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = Impl::kSignalTag;
        epoll_ctl(impl_->epfd, EPOLL_CTL_ADD, impl_->sigfd, &ev);
    } else {
        // A later signal kind updates the mask of the existing descriptor instead of opening
        // another.
        signalfd(impl_->sigfd, &impl_->sigmask, SFD_NONBLOCK | SFD_CLOEXEC);
    }
}

bool EventLoop::RunOnce(int timeoutMs) {
    if (impl_->stopped) return false;
    // Finishes work posted outside any notification, for example before the first turn, so it is
    // not held back by the wait.
    impl_->FinishTurn();
    int wait = impl_->NextTimeoutMs();
    // timeoutMs narrows the wait and never lengthens it. With timeoutMs 100, no timers (-1) gives
    // 100, while a timer due in 50 ms gives 50.
    if (timeoutMs >= 0 && (wait < 0 || wait > timeoutMs)) wait = timeoutMs;
    epoll_event events[256];
    int n = epoll_wait(impl_->epfd, events, 256, wait);
    // At most 256 events per turn; the rest are reported by the next epoll_wait. Stop halts
    // dispatch between events.
    for (int i = 0; i < n && !impl_->stopped; ++i) impl_->Dispatch(events[i].data.u64, events[i].events);
    if (!impl_->stopped) impl_->RunDueTimers();
    impl_->FinishTurn();
    return !impl_->stopped;
}

void EventLoop::Run() {
    // Run adopts the calling thread as the loop thread, which is what InLoopThread and RunOnLoop
    // compare against.
    impl_->owner = std::this_thread::get_id();
    impl_->stopped = false;
    while (RunOnce(-1)) {
    }
}

void EventLoop::Stop() {
    // The flag ends Run after the current turn, and the wake ends a wait that could otherwise last
    // indefinitely.
    impl_->stopped = true;
    impl_->Wake();
}

bool EventLoop::Stopped() const { return impl_->stopped; }

bool EventLoop::InLoopThread() const { return std::this_thread::get_id() == impl_->owner; }

void YieldProcessor() { std::this_thread::yield(); }

}  // namespace tessel::platform
