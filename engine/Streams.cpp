/*
 * Implements two transfer streams: a string buffer held in memory, and a file stream whose open
 * mode is chosen at construction. Both keep their own position. The file stream skips the system
 * seek when the target equals the position it already knows. Failed file reads and writes return 0
 * and leave the position as it was, while failed opens and truncation throw the matching
 * exception.
 */
#include "engine/Streams.h"

#include <algorithm>
#include <cstring>

namespace tessel::engine {

long TMemoryStream::Read(void* buf, std::size_t len) {
    // Reading at or past the end yields 0 bytes.
    auto avail = static_cast<std::size_t>(std::max<std::int64_t>(0, Size() - pos_));
    std::size_t n = std::min(len, avail);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += static_cast<std::int64_t>(n);
    return static_cast<long>(n);
}

long TMemoryStream::Write(const void* buf, std::size_t len) {
    // Writing past the end grows the buffer; pos_ never exceeds Size, because Seek clamps it.
    auto end = static_cast<std::size_t>(pos_) + len;
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + pos_, buf, len);
    pos_ = static_cast<std::int64_t>(end);
    return static_cast<long>(len);
}

std::int64_t TMemoryStream::Seek(std::int64_t offset) {
    // Example: on 10 bytes, Seek(25) lands at 10 and Seek(-3) at 0.
    pos_ = std::clamp<std::int64_t>(offset, 0, Size());
    return pos_;
}

}  // namespace tessel::engine

namespace tessel::engine {

long TFtpHandleStream::Read(void* buf, std::size_t len) {
    auto n = file_.Read(buf, len);
    if (n <= 0) return 0;
    pos_ += n;
    return static_cast<long>(n);
}

long TFtpHandleStream::Write(const void* buf, std::size_t len) {
    auto n = file_.Write(buf, len);
    if (n <= 0) return 0;
    pos_ += n;
    return static_cast<long>(n);
}

std::int64_t TFtpHandleStream::Seek(std::int64_t offset) {
    if (positioned_ && offset == pos_) return pos_;
    auto p = file_.Seek(offset, platform::SeekFrom::Begin);
    if (p >= 0) {
        pos_ = p;
        positioned_ = true;
    }
    // A failed seek leaves pos_ and positioned_ as they were.
    return pos_;
}

void TFtpHandleStream::SetSize(std::int64_t newSize) {
    Seek(newSize);
    if (!file_.Truncate(newSize)) throw EWriteError("Stream write error");
}

TFtpFileStream::TFtpFileStream(const std::string& realPath, int mode) {
    positioned_ = true;  // a file just opened is at its start
    platform::FsResult r;
    if (mode == kCreateOrOpen) {
        r = file_.Open(realPath, platform::OpenMode::CreateReadWrite, platform::Sharing::DenyWrite);
        if (!r) throw EFCreateError("Cannot create file " + realPath);
    } else if (mode == WriteDenyWrite) {
        r = file_.Open(realPath, platform::OpenMode::Write, platform::Sharing::DenyWrite);
        if (!r) throw EFOpenError("Cannot open file " + realPath);
    } else {
        r = file_.Open(realPath, platform::OpenMode::Read, platform::Sharing::All);
        if (!r) throw EFOpenError("Cannot open file " + realPath);
    }
}

}  // namespace tessel::engine
