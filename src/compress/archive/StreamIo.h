#pragma once
// The codecs' source and sink over the archive layer's streams.

#include "compress/codecs/CodecIo.h"
#include "platform/Streams.h"

namespace vl {

// Reads a stream from its current position.
class StreamSource : public CodecSource {
 public:
  explicit StreamSource(TStream& stream) : stream_(stream) {}
  int32_t Read(uint8_t* buffer, int32_t count) override { return stream_.Read(buffer, count); }

 private:
  TStream& stream_;
};

// Writes to a stream at its current position, all bytes or EWriteError.
class StreamSink : public CodecSink {
 public:
  explicit StreamSink(TStream& stream) : stream_(stream) {}
  void Write(const uint8_t* bytes, int32_t count) override { stream_.WriteBuffer(bytes, count); }

 private:
  TStream& stream_;
};

}  // namespace vl
