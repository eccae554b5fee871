#pragma once
// Where a coding run reads and writes: a source that hands out bytes and a sink that takes them. The
// codecs know no stream, file or platform service; the archive layer adapts its streams to these
// two (archive/StreamIo.h), and the memory source and sinks below serve tests, benchmarks and fuzzing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vl {

class CodecSource {
 public:
  virtual ~CodecSource() = default;
  // Reads up to count bytes into buffer; returns how many it read, 0 at the end.
  virtual int32_t Read(uint8_t* buffer, int32_t count) = 0;
};

class CodecSink {
 public:
  virtual ~CodecSink() = default;
  // Takes all count bytes, or raises.
  virtual void Write(const uint8_t* bytes, int32_t count) = 0;
};

// Bytes in memory that somebody else holds.
class MemorySource : public CodecSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit MemorySource(const std::vector<uint8_t>& bytes) : MemorySource(bytes.data(), bytes.size()) {}
  int32_t Read(uint8_t* buffer, int32_t count) override {
    const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), size_ - position_);
    if (n > 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
  }
  // The bytes handed out so far.
  size_t Position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// Keeps what it is given.
class MemorySink : public CodecSink {
 public:
  void Write(const uint8_t* bytes, int32_t count) override {
    bytes_.insert(bytes_.end(), bytes, bytes + count);
  }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// Counts what it is given and keeps nothing.
class CountingSink : public CodecSink {
 public:
  void Write(const uint8_t*, int32_t count) override { count_ += count; }
  int64_t Count() const { return count_; }

 private:
  int64_t count_ = 0;
};

}  // namespace vl
