/*
 * Lists the tool's modes, each with its usage text and entry function, and turns --host and --port
 * into the endpoint that the network modes connect to. The list is built on the first call, and
 * later calls return that same vector.
 */
#include "bench/Modes.h"

#include "platform/Net.h"

namespace tessel::bench {

const std::vector<Mode>& AllModes() {
    // The usage text shows each option's default as name=value, for example --clients N=1.
    static const std::vector<Mode> modes = {
        {"sessions",
         "--port P [--host A] [--clients N=1] [--duration S=5] [--count N] [--timeout S=10]\n"
         "      [--user U --pass W] [--reset]\n"
         "      N clients each repeat connect, read the greeting, (USER/PASS/PWD/QUIT,) close",
         RunSessions},
        {"idle",
         "--port P [--host A] [--connections K=1000] [--parallel N=4] [--timeout S=5]\n"
         "      [--retries N=2] [--ramp-limit S=120] [--hold S=60] [--stdin]\n"
         "      open K connections, wait for every greeting, print \"ready\", hold them until\n"
         "      SIGTERM/SIGINT, the hold time, or (with --stdin) a line or end of input",
         RunIdle},
        {"pss",
         "--pid P\n"
         "      proportional set size summed over the process and all its descendants",
         RunPss},
        {"retr",
         "--port P --file NAME [--host A] [--user U --pass W] [--repeat N=1] [--timeout S=120]\n"
         "      [--server-pid PID]\n"
         "      log in, then PASV and RETR NAME N times, taking the bytes without keeping them",
         RunRetr},
        {"stor",
         "--port P --file NAME [--bytes B=1073741824] [--host A] [--user U --pass W] [--repeat N=1]\n"
         "      [--timeout S=120] [--server-pid PID]\n"
         "      log in, then PASV and STOR NAME with B bytes, N times",
         RunStor},
        {"list",
         "--port P [--dir D] [--host A] [--user U --pass W] [--repeat N=5] [--timeout S=120]\n"
         "      [--server-pid PID]\n"
         "      log in, then PASV and LIST D N times, counting the lines",
         RunList},
        {"files",
         "--port P [--dir D] [--count N=1000] [--digits K=4] [--host A] [--user U --pass W]\n"
         "      [--timeout S=120] [--server-pid PID]\n"
         "      log in, then fetch D/f0000 ... (K digits) N files, a PASV for each",
         RunFiles},
    };
    return modes;
}

Endpoint TargetOf(Options& options) {
    Endpoint to;
    auto host = options.Text("host", "127.0.0.1");
    // A host that does not resolve is reported as a usage error, before any connection is tried.
    if (platform::net::ResolveAddress(host, to.address) != 0) throw UsageError("cannot resolve --host " + host);
    // Number checks the range only for a given value, so the fallback of -1 comes back only when
    // --port is absent.
    auto port = options.Number("port", -1, 1, 65535);
    if (port < 0) throw UsageError("--port is required");
    // The range check above keeps the value within 16 bits.
    to.port = static_cast<std::uint16_t>(port);
    return to;
}

}  // namespace tessel::bench
