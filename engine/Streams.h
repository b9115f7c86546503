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

#include <memory>
#include <stdexcept>

#include "platform/Files.h"

namespace tessel::engine {

// The kinds of stream failure the transfer code tells apart.
class EFCreateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A stream over an open file. Reads and writes return the bytes moved (0 when the system call
// failed); setting the size ends the file there and leaves the position at the new end.
class TFtpHandleStream : public TStream {
public:
    explicit TFtpHandleStream(platform::File file) : file_(std::move(file)) {}
    long Read(void* buf, std::size_t len) override;
    long Write(const void* buf, std::size_t len) override;
    std::int64_t Seek(std::int64_t offset) override;
    std::int64_t Position() const override { return pos_; }
    std::int64_t Size() const override { return file_.Size(); }
    void SetSize(std::int64_t newSize);
    platform::File& File() { return file_; }
    // Bytes a socket took straight from the file, whose own position has already moved past them.
    void TakenDirectly(std::int64_t n) { pos_ += n; }

protected:
    TFtpHandleStream() = default;
    platform::File file_;
    std::int64_t pos_ = 0;
    bool positioned_ = false;  // pos_ is known to be the file's own position
};

class TFtpFileStream : public TFtpHandleStream {
public:
    // Creates the file when missing and opens it for reading and writing; others may read only.
    static constexpr int kCreateOrOpen = 65535;
    enum Mode { ReadShared = 0, WriteDenyWrite = 1, CreateOrOpen = kCreateOrOpen };
    TFtpFileStream(const std::string& realPath, int mode);
};

}  // namespace tessel::engine
