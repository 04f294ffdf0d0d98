// Stream buffers over the standard descriptors that tell a failure from the
// end of the stream, which the standard streams do not: a program reports a
// failed read or write with its reason instead of taking it for the end of
// the input or for success.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

// Reads a descriptor with read(2). A failed read throws std::system_error
// whose what() is "<name>: read error: <reason>"; the end of the input is
// the end of the stream. Blocks as read(2) does, so a terminal gives each
// line as it is typed.
class FdInputBuffer : public std::streambuf {
 public:
  FdInputBuffer(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

 protected:
  int_type underflow() override;

 private:
  int fd_;
  std::string name_;
  char buffer_[1 << 16];
};

// Writes a descriptor with write(2), holding back up to 64 KiB until a flush.
// After the first failed write it keeps the error number, drops what it
// holds and fails every later write, so that the stream goes bad.
class FdOutputBuffer : public std::streambuf {
 public:
  explicit FdOutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~FdOutputBuffer() override { sync(); }
  FdOutputBuffer(const FdOutputBuffer&) = delete;
  FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

  // The errno of the first failed write, or 0.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  // Writes out what is held; false once a write has failed.
  bool drain();

  int fd_;
  int error_ = 0;
  char buffer_[1 << 16];
};
