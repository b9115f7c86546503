#pragma once
// The streams a transfer reads from or writes to: a listing built in memory or a file.
#include <cstdint>
#include <string>

namespace tessel::engine {

class TStream {
public:
    virtual ~TStream() = default;
    virtual long Read(void* buf, std::size_t len) = 0;
    virtual long Write(const void* buf, std::size_t len) = 0;
    virtual std::int64_t Seek(std::int64_t offset) = 0;  // from the start; returns the new position
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Size() const = 0;
};

class TMemoryStream : public TStream {
public:
    long Read(void* buf, std::size_t len) override;
    long Write(const void* buf, std::size_t len) override;
    std::int64_t Seek(std::int64_t offset) override;
    std::int64_t Position() const override { return pos_; }
    std::int64_t Size() const override { return static_cast<std::int64_t>(data_.size()); }
    const std::string& Data() const { return data_; }
    void WriteText(const std::string& text) { Write(text.data(), text.size()); }

private:
    std::string data_;
    std::int64_t pos_ = 0;
};

}  // namespace tessel::engine
