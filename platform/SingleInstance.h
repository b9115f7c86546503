#pragma once
// One running server per data directory: the first instance holds a lock there and listens for
// the others, which only tell it to show itself and then end.
#include <functional>
#include <string>

#include "platform/EventLoop.h"

namespace tessel::platform {

class SingleInstance {
public:
    // dataDir: host directory holding the lock; name: the lock's and the channel's file name stem.
    SingleInstance(std::string dataDir, std::string name);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the only instance; the lock is then held until destruction.
    bool Acquire();
    // From a second instance: asks the first to show itself. False when nobody listened.
    bool NotifyFirst();
    // The first instance: shown runs on the loop each time another instance starts.
    void Listen(EventLoop& loop, std::function<void()> shown);

private:
    std::string lockPath_, channelPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    EventLoop* loop_ = nullptr;
};

}  // namespace tessel::platform
