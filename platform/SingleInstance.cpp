/*
 * Keeps one instance per data directory using an exclusive flock on "<name>.lock" and a Unix
 * stream socket "<name>.sock". Acquire decides which instance is first. A later instance calls
 * NotifyFirst to connect, and the first instance's Listen turns each accepted connection into a
 * call of shown. The destructor removes the socket file and releases the lock by closing its
 * descriptor.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tessel::platform {

namespace {
sockaddr_un ChannelAddress(const std::string& path) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The a{} initialiser zeroes sun_path and at most its size minus one bytes are copied, so the
    // name stays NUL-terminated; a longer path is cut short.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}
}  // namespace

SingleInstance::SingleInstance(std::string dataDir, std::string name) {
    if (!dataDir.empty() && dataDir.back() != '/') dataDir += '/';
    lockPath_ = dataDir + name + ".lock";
    channelPath_ = dataDir + name + ".sock";
}

SingleInstance::~SingleInstance() {
    if (listenFd_ >= 0) {
        // The descriptor is unwatched before it is closed, so the loop never keeps watching a
        // closed descriptor number.
        if (loop_) loop_->Unwatch(listenFd_);
        close(listenFd_);
        unlink(channelPath_.c_str());
    }
    if (lockFd_ >= 0) close(lockFd_);
}

bool SingleInstance::Acquire() {
    lockFd_ = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return true;  // an unwritable directory cannot hold a lock: run anyway
    // LOCK_NB makes an already-held lock fail at once instead of waiting. The lock lasts as long
    // as lockFd_ stays open.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
    close(lockFd_);
    lockFd_ = -1;
    return false;
}

bool SingleInstance::NotifyFirst() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    auto a = ChannelAddress(channelPath_);
    // Only the connect matters: no bytes are sent, and its acceptance on the other side is the
    // whole signal.
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

void SingleInstance::Listen(EventLoop& loop, std::function<void()> shown) {
    unlink(channelPath_.c_str());  // left by an instance that did not end cleanly; we hold the lock
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return;
    auto a = ChannelAddress(channelPath_);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listenFd_, 4) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        return;
    }
    loop_ = &loop;
    loop.Watch(listenFd_, IoRead, [this, shown = std::move(shown)](unsigned) {
        // The connection carries no data, so it is closed at once; its arrival alone triggers
        // shown.
        int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        close(c);
        shown();
    });
}

}  // namespace tessel::platform
