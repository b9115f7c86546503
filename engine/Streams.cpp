#include "engine/Streams.h"

#include <algorithm>
#include <cstring>

namespace tessel::engine {

long TMemoryStream::Read(void* buf, std::size_t len) {
    auto avail = static_cast<std::size_t>(std::max<std::int64_t>(0, Size() - pos_));
    std::size_t n = std::min(len, avail);
    std::memcpy(buf, data_.data() + pos_, n);
    pos_ += static_cast<std::int64_t>(n);
    return static_cast<long>(n);
}

long TMemoryStream::Write(const void* buf, std::size_t len) {
    auto end = static_cast<std::size_t>(pos_) + len;
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + pos_, buf, len);
    pos_ = static_cast<std::int64_t>(end);
    return static_cast<long>(len);
}

std::int64_t TMemoryStream::Seek(std::int64_t offset) {
    pos_ = std::clamp<std::int64_t>(offset, 0, Size());
    return pos_;
}

}  // namespace tessel::engine
