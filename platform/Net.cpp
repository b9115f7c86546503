/*
 * Wraps the Linux socket calls behind handles that are cast to int descriptors, and reports each
 * failure as a Windows Sockets code. FromErrno translates errno into such a code, and
 * ErrorDescription turns the code into text from a fixed table. Sockets are created non-blocking
 * and close-on-exec, so Connect reports a connect still in progress as kWouldBlock and
 * PendingError later gives its outcome. Addresses travel as dotted IPv4 text: ResolveAddress
 * produces it from names, and MakeAddr turns it back into a sockaddr_in. ReverseLookup runs
 * getnameinfo on a detached thread and hands its result to the event loop.
 */
#include "platform/Net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <thread>

namespace tessel::platform::net {

namespace {

// Built on the first call as a function-local static, so every later lookup from any thread reads
// one map that never changes afterwards.
const std::map<int, const char*>& Descriptions() {
    static const std::map<int, const char*> table = {
        {10004, "Interrupted system call"},
        {10009, "Bad file number"},
        {10013, "Permission denied"},
        {10014, "Bad address"},
        {10022, "Invalid argument"},
        {10024, "Too many open files"},
        {10035, "Operation would block"},
        {10036, "Operation now in progress"},
        {10037, "Operation already in progress"},
        {10038, "Socket operation on non-socket"},
        {10039, "Destination address required"},
        {10040, "Message too long"},
        {10041, "Protocol wrong type for socket"},
        {10042, "Protocol not available"},
        {10043, "Protocol not supported"},
        {10044, "Socket type not supported"},
        {10045, "Operation not supported on socket"},
        {10046, "Protocol family not supported"},
        {10047, "Address family not supported by protocol family"},
        {10048, "Address already in use"},
        {10049, "Address not available"},
        {10050, "Network is down"},
        {10051, "Network is unreachable"},
        {10052, "Network dropped connection on reset"},
        {10053, "Connection aborted"},
        {10054, "Connection reset by peer"},
        {10055, "No buffer space available"},
        {10056, "Socket is already connected"},
        {10057, "Socket is not connected"},
        {10058, "Can't send after socket shutdown"},
        {10059, "Too many references, can't splice"},
        {10060, "Connection timed out"},
        {10061, "Connection refused"},
        {10062, "Too many levels of symbolic links"},
        {10063, "File name too long"},
        {10064, "Host is down"},
        {10065, "No route to host"},
        {10066, "Directory not empty"},
        {10067, "Too many processes"},
        {10068, "Too many users"},
        {10069, "Disc quota exceeded"},
        {10070, "Stale NFS file handle"},
        {10071, "Too many levels of remote in path"},
        {10091, "Network subsystem is unusable"},
        {10092, "WinSock DLL cannot support this application"},
        {10093, "WinSock not initialized"},
        {11001, "Host not found"},
        {11002, "Non-authoritative host not found"},
        {11003, "Non-recoverable error"},
        {11004, "Valid name, no data record of requested type"},
    };
    return table;
}

// The narrowing cast relies on each handle holding an int descriptor, which is what CreateTcp and
// Accept store into it.
int Fd(SocketHandle h) { return static_cast<int>(h); }

sockaddr_in MakeAddr(const std::string& dotted, std::uint16_t port) {
    sockaddr_in sa{};
    // An empty text selects INADDR_ANY, so binding to "" accepts connections on every local
    // interface.
    sa.sin_family = AF_INET;
    // Port and address are kept in network byte order; port 21, for example, is stored as the
    // bytes 0x00 0x15.
    sa.sin_port = htons(port);
    if (dotted.empty()) sa.sin_addr.s_addr = htonl(INADDR_ANY);
    else inet_pton(AF_INET, dotted.c_str(), &sa.sin_addr);
    return sa;
}

// The result is an empty string if inet_ntop fails, because buf starts zeroed.
std::string AddrText(const sockaddr_in& sa) {
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &sa.sin_addr, buf, sizeof buf);
    return buf;
}

// Turns the 0/-1 convention of bind, listen, shutdown and close into 0 or the socket code; it must
// run before any other call can change errno.
int Result(int rc) { return rc == 0 ? 0 : LastError(); }

}  // namespace

// Code 0 and codes missing from the table get fixed texts; for example FromErrno(ENOENT) yields
// 10002, which has no table entry.
std::string ErrorDescription(int code) {
    if (code == 0) return "No Error";
    auto& t = Descriptions();
    auto it = t.find(code);
    return it == t.end() ? "Not a WinSock error" : it->second;
}

// Several errno values share one code (EPIPE and ECONNRESET both give 10054), so a socket code
// cannot be turned back into a unique errno.
int FromErrno(int e) {
    switch (e) {
        case 0: return 0;
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EACCES: case EPERM: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case EMFILE: case ENFILE: return 10024;
        // On Linux EWOULDBLOCK has the same value as EAGAIN, so this one case covers both; listing
        // both would be a duplicate case label.
        case EAGAIN: return 10035;
        case EINPROGRESS: return 10036;
        case EALREADY: return 10037;
        case ENOTSOCK: return 10038;
        case EDESTADDRREQ: return 10039;
        case EMSGSIZE: return 10040;
        case EPROTOTYPE: return 10041;
        case ENOPROTOOPT: return 10042;
        case EPROTONOSUPPORT: return 10043;
        case ESOCKTNOSUPPORT: return 10044;
        case EOPNOTSUPP: return 10045;
        case EPFNOSUPPORT: return 10046;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ENETRESET: return 10052;
        case ECONNABORTED: return 10053;
        case ECONNRESET: case EPIPE: return 10054;
        case ENOBUFS: case ENOMEM: return 10055;
        case EISCONN: return 10056;
        case ENOTCONN: return 10057;
        case ESHUTDOWN: return 10058;
        case ETIMEDOUT: return 10060;
        case ECONNREFUSED: return 10061;
        case ELOOP: return 10062;
        case ENAMETOOLONG: return 10063;
        case EHOSTDOWN: return 10064;
        case EHOSTUNREACH: return 10065;
        case ENOTEMPTY: return 10066;
        case EDQUOT: return 10069;
        default: return 10000 + e;  // outside the table: "Not a WinSock error"
    }
}

// Reads errno at the moment of the call, so it must come directly after the failing system call,
// before anything else overwrites errno.
int LastError() { return FromErrno(errno); }

bool IsDottedAddress(const std::string& text) {
    in_addr a{};
    // Only dotted-decimal IPv4 text passes; host names and IPv6 text are rejected.
    return inet_pton(AF_INET, text.c_str(), &a) == 1;
}

bool ResolvePort(const std::string& service, std::uint16_t& port) {
    if (service.empty()) return false;
    // For digit-only text, the five-digit cap keeps stol from overflowing and values above 65535
    // are refused: "08080" gives 8080, "0" gives port 0, and "65536" fails.
    bool numeric = service.find_first_not_of("0123456789") == std::string::npos;
    if (numeric) {
        if (service.size() > 5) return false;
        long v = std::stol(service);
        if (v > 65535) return false;
        port = static_cast<std::uint16_t>(v);
        return true;
    }
    // The two services the server names; the services database may not list ftp-data.
    if (service == "ftp") { port = 21; return true; }
    if (service == "ftp-data") { port = 20; return true; }
    servent result{}, *found = nullptr;
    char buf[1024];
    // getservbyname_r keeps its result in the caller's buffers rather than static storage; s_port
    // is stored in network byte order.
    if (getservbyname_r(service.c_str(), "tcp", &result, buf, sizeof buf, &found) == 0 && found) {
        port = ntohs(static_cast<std::uint16_t>(found->s_port));
        return true;
    }
    return false;
}

int ResolveAddress(const std::string& host, std::string& dotted) {
    // An empty host is reported as 10022 (invalid argument) and is never resolved.
    if (host.empty()) return 10022;
    if (IsDottedAddress(host)) {
        dotted = host;
        return 0;
    }
    addrinfo hints{}, *res = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    // Every getaddrinfo failure becomes 11001 (host not found), whatever the actual reason; only
    // the first IPv4 result is used.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) return 11001;
    dotted = AddrText(*reinterpret_cast<sockaddr_in*>(res->ai_addr));
    freeaddrinfo(res);
    return 0;
}

int CreateTcp(SocketHandle& out) {
    // Non-blocking mode and close-on-exec are set in the same call that creates the socket, so no
    // program started in between can inherit the descriptor.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return LastError();
    out = fd;
    return 0;
}

int Bind(SocketHandle h, const std::string& dottedAddr, std::uint16_t port) {
    if (port == 0) {
        // The port is picked by connect, which looks for a free four-tuple and not merely an
        // unbound port (see BindListener for what the bind-time search would cost).
        int on = 1;
        // The result is ignored; if the option is refused, bind still works and the kernel picks
        // the port at bind time instead.
        setsockopt(Fd(h), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    }
    auto sa = MakeAddr(dottedAddr, port);
    return Result(bind(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa));
}

namespace {

// Holds the usual Linux local port range, kept whenever /proc cannot be read or gives values this
// code rejects.
struct PortRange {
    std::uint16_t low = 32768, high = 60999;
};

PortRange LocalPortRange() {
    // Read once per process, so later changes to the system setting are not seen.
    static const PortRange range = [] {
        PortRange r;
        unsigned low = 0, high = 0;
        if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
            // A range starting below 1024 or running backwards keeps the defaults; a line such as
            // "32768 60999" is taken as it stands.
            if (std::fscanf(f, "%u %u", &low, &high) == 2 && low >= 1024 && low <= high && high <= 65535) {
                r.low = static_cast<std::uint16_t>(low);
                r.high = static_cast<std::uint16_t>(high);
            }
            std::fclose(f);
        }
        return r;
    }();
    return range;
}

}  // namespace

int BindListener(SocketHandle h, const std::string& dottedAddr, std::uint16_t port) {
    if (port == 0) {
        // The kernel's own choice walks the local port range in order from a random start.
        // A server that has served thousands of passive transfers holds runs of that range in
        // TIME_WAIT, and every walk crosses them: half a millisecond per bind. Random picks
        // land on a free port at once; the kernel's walk remains for a range that is full.
        thread_local std::minstd_rand pick{std::random_device{}()};
        auto range = LocalPortRange();
        // Both bounds are inclusive, so any port of the configured range can be drawn.
        std::uniform_int_distribution<int> any(range.low, range.high);
        // Up to eight random ports are tried, and only EADDRINUSE leads to another try. After
        // eight collisions control falls through to a bind with port 0, where the kernel walks the
        // range itself.
        for (int attempt = 0; attempt < 8; ++attempt) {
            auto sa = MakeAddr(dottedAddr, static_cast<std::uint16_t>(any(pick)));
            if (bind(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
            if (errno != EADDRINUSE) return LastError();
        }
    }
    auto sa = MakeAddr(dottedAddr, port);
    return Result(bind(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa));
}

int Listen(SocketHandle h, int backlog) { return Result(listen(Fd(h), backlog)); }

int Accept(SocketHandle listener, SocketHandle& out, std::string& peerAddr, std::uint16_t& peerPort) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // accept4 applies non-blocking mode and close-on-exec to the new descriptor in the same call,
    // matching what CreateTcp does.
    int fd = accept4(Fd(listener), reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return LastError();
    // Clients send ABOR as urgent data; its last byte must stay in the command stream.
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    out = fd;
    peerAddr = AddrText(sa);
    peerPort = ntohs(sa.sin_port);
    return 0;
}

int Connect(SocketHandle h, const std::string& dottedAddr, std::uint16_t port) {
    auto sa = MakeAddr(dottedAddr, port);
    if (connect(Fd(h), reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return 0;
    // A non-blocking connect normally fails with EINPROGRESS; it is reported as kWouldBlock rather
    // than kInProgress, and the outcome is read with PendingError once the socket becomes
    // writable.
    if (errno == EINPROGRESS) return kWouldBlock;
    return LastError();
}

int PendingError(SocketHandle h) {
    int err = 0;
    socklen_t len = sizeof err;
    // Reading SO_ERROR also clears it, so a second call after a failed connect returns 0.
    if (getsockopt(Fd(h), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return LastError();
    return FromErrno(err);
}

int Shutdown(SocketHandle h, int how) {
    // Any how other than 0 or 1, negative values included, shuts down both directions.
    int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    return Result(shutdown(Fd(h), mode));
}

int Close(SocketHandle h) { return Result(close(Fd(h))); }

long Send(SocketHandle h, const void* data, std::size_t len, int& err) {
    // With MSG_NOSIGNAL, a send to a closed peer fails with EPIPE, reported as 10054, instead of
    // raising SIGPIPE.
    ssize_t n = send(Fd(h), data, len, MSG_NOSIGNAL);
    if (n < 0) {
        err = LastError();
        return -1;
    }
    err = 0;
    return static_cast<long>(n);
}

long Receive(SocketHandle h, void* data, std::size_t len, int& err) {
    // A return of 0 means the peer has closed its side; err is then 0, so only the return value
    // tells a closed connection from a failure.
    ssize_t n = recv(Fd(h), data, len, 0);
    if (n < 0) {
        err = LastError();
        return -1;
    }
    err = 0;
    return static_cast<long>(n);
}

long SendFile(SocketHandle h, std::intptr_t file, std::size_t len, int& err) {
    // sendfile has no MSG_NOSIGNAL: a peer gone mid-transfer must be an error code, not a signal
    // that ends the server. Started programs get every signal back at its default.
    static const bool brokenPipeIgnored = [] {
        ::signal(SIGPIPE, SIG_IGN);
        // The lambda runs once, on the first SendFile call, and from then on SIGPIPE stays ignored
        // for the whole process.
        return true;
    }();
    (void)brokenPipeIgnored;
    // A null offset makes sendfile read from the file's own position and move it on; file must
    // hold an int descriptor.
    ssize_t n = sendfile(Fd(h), static_cast<int>(file), nullptr, len);
    if (n < 0) {
        err = LastError();
        return -1;
    }
    err = 0;
    return static_cast<long>(n);
}

int BytesWaiting(SocketHandle h) {
    int n = 0;
    // A failed ioctl is reported as 0 bytes, the same result as an empty receive buffer.
    if (ioctl(Fd(h), FIONREAD, &n) != 0) return 0;
    return n;
}

void SetNoDelay(SocketHandle h, bool on) {
    int v = on ? 1 : 0;
    setsockopt(Fd(h), IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
}

void SetKeepAlive(SocketHandle h, bool on) {
    int v = on ? 1 : 0;
    setsockopt(Fd(h), SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v);
}

void SetReuseAddress(SocketHandle h, bool on) {
    int v = on ? 1 : 0;
    setsockopt(Fd(h), SOL_SOCKET, SO_REUSEADDR, &v, sizeof v);
}

void SetLingerOff(SocketHandle h) {
    linger l{1, 0};
    setsockopt(Fd(h), SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// The same size is requested for both directions; results are ignored, and Linux may double or
// clamp the value it stores.
void SetBufferSizes(SocketHandle h, int bytes) {
    setsockopt(Fd(h), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    setsockopt(Fd(h), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool IsValidHandle(SocketHandle h) {
    // Negative handles fail without a system call; otherwise the SO_TYPE query succeeds only for
    // an open descriptor that is a socket.
    if (h < 0) return false;
    int type = 0;
    socklen_t len = sizeof type;
    return getsockopt(Fd(h), SOL_SOCKET, SO_TYPE, &type, &len) == 0;
}

bool PeerName(SocketHandle h, std::string& addr, std::uint16_t& port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    addr = AddrText(sa);
    port = ntohs(sa.sin_port);
    return true;
}

bool LocalName(SocketHandle h, std::string& addr, std::uint16_t& port) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(Fd(h), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return false;
    addr = AddrText(sa);
    port = ntohs(sa.sin_port);
    return true;
}

void ReverseLookup(EventLoop& loop, const std::string& dottedAddr,
                   std::function<void(int, const std::string&)> done) {
    // The thread copies dottedAddr and takes ownership of done, but captures loop by reference, so
    // the loop must outlive the lookup.
    std::thread([&loop, dottedAddr, done = std::move(done)]() mutable {
        auto sa = MakeAddr(dottedAddr, 0);
        char host[NI_MAXHOST] = {};
        // NI_NAMEREQD makes an address without a name an error, reported as 11001 with an empty
        // name, rather than returning its numeric text.
        int rc = getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                             NI_NAMEREQD);
        int code = rc == 0 ? 0 : 11001;
        std::string name = rc == 0 ? host : "";
        loop.PostFromThread([done = std::move(done), code, name] { done(code, name); });
    }).detach();
}

std::string HostName() {
    char buf[256] = {};
    // One byte is held back so the buffer stays terminated even when gethostname truncates a long
    // name.
    gethostname(buf, sizeof buf - 1);
    return buf;
}

std::vector<std::string> LocalAddresses() {
    std::vector<std::string> result, loopback;
    ifaddrs* list = nullptr;
    // If the interface list cannot be read, the loopback address is the only result.
    if (getifaddrs(&list) != 0) return {"127.0.0.1"};
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        auto text = AddrText(*reinterpret_cast<sockaddr_in*>(i->ifa_addr));
        (text.rfind("127.", 0) == 0 ? loopback : result).push_back(text);
    }
    freeifaddrs(list);
    result.insert(result.end(), loopback.begin(), loopback.end());
    return result;
}

long RaiseHandleLimit() {
    rlimit lim{};
    // Returns 0 when the limits cannot be read; raising the soft limit up to the hard limit needs
    // no privilege.
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    return static_cast<long>(lim.rlim_cur);
}

}  // namespace tessel::platform::net
