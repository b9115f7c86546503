#pragma once
// The counters of the running program that the message variables and the statistics window
// show and that are never saved: the server's uptime, the connections accepted since the program
// started with one counter per uptime hour, and the bytes and files moved since the start. The
// host owns the one instance and reports to it at the moments the counters describe.
#include <array>
#include <cstdint>

namespace tessel::server::policy {

class TServerCounters {
public:
    static constexpr int kHours = 24;

    // ---- uptime: advanced once a second while the server is listening ----------------
    void Tick();
    int UptimeDays() const { return days_; }
    int UptimeHours() const { return hours_; }      // 0-23
    int UptimeMinutes() const { return minutes_; }  // 0-59
    int UptimeSeconds() const { return seconds_; }  // 0-59
    std::int64_t UptimeTotalSeconds() const;
    void SetUptime(int days, int hours, int minutes, int seconds);

    // ---- connections -------------------------------------------------------------------
    // An accepted connection: both totals and the counter of the current uptime hour.
    void CountConnection();
    // Clears the counter of an uptime hour that has just begun (the log's periodic check).
    void ClearHourlyCounter(int hour);
    std::int64_t ConnectionsSinceStart() const { return connections_; }
    // The statistics window's count, which its reset clears.
    std::int64_t ConnectionsShown() const { return connectionsShown_; }
    std::int64_t HourlyConnections(int hour) const;
    std::int64_t ConnectionsLast24Hours() const;

    // ---- transfers ---------------------------------------------------------------------
    void AddBytesUploaded(std::int64_t bytes) { bytesUp_ += bytes; }
    void AddBytesDownloaded(std::int64_t bytes) { bytesDown_ += bytes; }
    void CountFileUploaded() { ++filesUp_; }
    void CountFileDownloaded() { ++filesDown_; }
    std::int64_t BytesUploaded() const { return bytesUp_; }
    std::int64_t BytesDownloaded() const { return bytesDown_; }
    std::int64_t FilesUploaded() const { return filesUp_; }
    std::int64_t FilesDownloaded() const { return filesDown_; }

    // The statistics window's reset: the shown connections, the hourly counters and the bytes
    // since start. The connections shown to clients and the file counts stay.
    void ResetStatistics();

private:
    int days_ = 0, hours_ = 0, minutes_ = 0, seconds_ = 0;
    std::int64_t connections_ = 0;
    std::int64_t connectionsShown_ = 0;
    std::array<std::int64_t, kHours> hourly_{};
    std::int64_t bytesUp_ = 0, bytesDown_ = 0;
    std::int64_t filesUp_ = 0, filesDown_ = 0;
};

}  // namespace tessel::server::policy
