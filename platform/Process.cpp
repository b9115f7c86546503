#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Files.h"

extern char** environ;

namespace tessel::platform {

namespace {

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

StartResult Failure(int error) { return {false, ErrorText(error)}; }

// Everything below runs in a child of a possibly multi-threaded process, between fork and exec,
// and therefore calls only async-signal-safe functions.

[[noreturn]] void ReportAndExit(int pipeFd, int error) {
    ssize_t ignored = ::write(pipeFd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// The server blocks the signals it waits for and ignores others; a started program must not
// inherit either, or it could not be stopped the ordinary way.
void RestoreSignals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

void DetachStandardStreams() {
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0) return;
    for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
}

// Descriptors the server opened without close-on-exec (log files, sockets) stay with it.
void CloseInheritedDescriptors() {
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

[[noreturn]] void RunProgram(int pipeFd, const char* path, char* const* argv) {
    RestoreSignals();
    DetachStandardStreams();
    CloseInheritedDescriptors();
    ::execve(path, argv, environ);
    ReportAndExit(pipeFd, errno);
}

// The first child only opens a new session and forks the program, so the program is adopted by
// the system at once and never lingers as a child of the server.
[[noreturn]] void DetachAndRun(int pipeFd, const char* path, char* const* argv) {
    if (pipeFd < 3) pipeFd = ::fcntl(pipeFd, F_DUPFD_CLOEXEC, 3);
    ::setsid();
    pid_t pid = ::fork();
    if (pid < 0) ReportAndExit(pipeFd, errno);
    if (pid == 0) RunProgram(pipeFd, path, argv);
    ::_exit(0);
}

// The child's report: 0 once the program has been executed (the pipe closed on exec).
int ReadChildError(int fd) {
    int error = 0;
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&error);
    while (got < sizeof error) {
        ssize_t n = ::read(fd, bytes + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got == sizeof error ? error : 0;
}

}  // namespace

std::optional<std::string> FindOnPath(std::string_view program) {
    if (program.empty()) return std::nullopt;
    const char* env = std::getenv("PATH");
    std::string path = env ? env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + std::string(program);
        if (IsExecutableFile(candidate)) return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

StartResult StartDetached(const std::vector<std::string>& words) {
    if (words.empty() || words[0].empty()) return Failure(ENOENT);
    std::string path = words[0];
    if (path.find('/') == std::string::npos) {
        auto found = FindOnPath(path);
        if (!found) return Failure(ENOENT);
        path = *found;
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return Failure(errno);
    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        return Failure(error);
    }
    if (pid == 0) {
        ::close(fds[0]);
        DetachAndRun(fds[1], path.c_str(), argv.data());
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int error = ReadChildError(fds[0]);
    ::close(fds[0]);
    if (error != 0) return Failure(error);
    return {true, {}};
}

}  // namespace tessel::platform
