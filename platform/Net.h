#pragma once
// Non-blocking TCP primitives. Every error is reported as the Windows Sockets code that the
// server's reply and log texts are written for (EADDRINUSE is 10048, ECONNRESET 10054, ...).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/EventLoop.h"

namespace tessel::platform::net {

inline constexpr int kWouldBlock = 10035;
inline constexpr int kInProgress = 10036;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kNotConnected = 10057;

// The classic Berkeley description of a Windows Sockets code ("Address already in use").
std::string ErrorDescription(int wsaCode);
// Translates the last error of the calling thread (or the given errno) to its socket code.
int LastError();
int FromErrno(int err);

// Port number of a number text or of a service name ("ftp", "ftp-data"); false if unknown.
bool ResolvePort(const std::string& service, std::uint16_t& port);
// Dotted IPv4 text of a dotted address or a host name; the socket code on failure.
int ResolveAddress(const std::string& host, std::string& dotted);
bool IsDottedAddress(const std::string& text);

// All return 0 or a socket code; handles are non-blocking and close-on-exec.
int CreateTcp(SocketHandle& out);
// Port 0: the port is chosen when the socket connects.
int Bind(SocketHandle h, const std::string& dottedAddr, std::uint16_t port);
// For a socket that will listen. Port 0: any free port of the local port range.
int BindListener(SocketHandle h, const std::string& dottedAddr, std::uint16_t port);
int Listen(SocketHandle h, int backlog);
int Accept(SocketHandle listener, SocketHandle& out, std::string& peerAddr, std::uint16_t& peerPort);
int Connect(SocketHandle h, const std::string& dottedAddr, std::uint16_t port);  // kWouldBlock while in progress
int PendingError(SocketHandle h);  // the outcome of a finished Connect
int Shutdown(SocketHandle h, int how);  // 0 receive, 1 send, 2 both
int Close(SocketHandle h);
// Bytes moved, or -1 with err set to the socket code.
long Send(SocketHandle h, const void* data, std::size_t len, int& err);
long Receive(SocketHandle h, void* data, std::size_t len, int& err);
// Up to len bytes of a regular file from its current position, which moves on by what was
// sent; 0 at the end of the file, -1 with err set (kWouldBlock, or a file that cannot be sent).
long SendFile(SocketHandle h, std::intptr_t file, std::size_t len, int& err);
int BytesWaiting(SocketHandle h);

// Each write leaves at once, without waiting for the peer to acknowledge a short one before.
void SetNoDelay(SocketHandle h, bool on);
void SetKeepAlive(SocketHandle h, bool on);
void SetReuseAddress(SocketHandle h, bool on);
void SetLingerOff(SocketHandle h);  // close drops unsent data and resets the connection
void SetBufferSizes(SocketHandle h, int bytes);
bool IsValidHandle(SocketHandle h);

bool PeerName(SocketHandle h, std::string& addr, std::uint16_t& port);
bool LocalName(SocketHandle h, std::string& addr, std::uint16_t& port);

// Looks the address up on a worker thread; done runs on the loop with (code, host name).
void ReverseLookup(EventLoop& loop, const std::string& dottedAddr,
                   std::function<void(int error, const std::string& name)> done);

std::string HostName();
std::vector<std::string> LocalAddresses();  // IPv4, dotted, loopback last

// The descriptor limit is raised to the hard limit so that many clients can connect; returns
// the limit now in force.
long RaiseHandleLimit();

}  // namespace tessel::platform::net
