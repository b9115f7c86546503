#pragma once
// The server counters that outlive the program, kept in section Stats of FTPSrv.ini. The
// statistics module owns the live values; the settings file only loads and saves them.
// Doubles, so byte totals past the 32-bit range keep every whole byte.

namespace tessel::server::admin {

struct TStat {
    double ConnectionsMax = 0;        // most simultaneous clients seen
    double ConnectionsTotal = 0;      // control connections reported to the host
    double ConnectionsAnonymous = 0;  // successful anonymous logins
    double ConnectionsAccepted = 0;   // successful logins
    double ConnectionsRefused = 0;    // refused at admission or at login
    double Dl = 0;                    // bytes downloaded
    double Upl = 0;                   // bytes uploaded

    bool operator==(const TStat&) const = default;
};

}  // namespace tessel::server::admin
