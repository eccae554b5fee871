/*
 * Provides TStream's whole-buffer transfers, the memory-backed and borrowed-bytes streams, and the
 * creation of uniquely named temporary files beside a target. ReadBuffer and WriteBuffer loop over
 * the virtual Read and Write, so each stream type needs only partial transfers. Both in-memory
 * streams resolve seeks through SeekTarget and ignore targets before the start.
 * CreateTempFileBeside builds its name from TempNameStart plus a hex tag and relies on exclusive
 * creation to detect a name already in use.
 */
#include "platform/Streams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Platform.h"

namespace vl {

// The base version learns the length by seeking to the end and then back to the saved position, so
// the position is unchanged afterwards; streams that know their length override it.
int64_t TStream::Size() {
  const int64_t here = Seek(0, TSeekOrigin::soCurrent);
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(here, TSeekOrigin::soBeginning);
  return end;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t n = Read(out + done, count - done);
    // A zero return means the data ran out before count bytes arrived; without this check the loop
    // would never end.
    if (n <= 0) throw EReadError("Stream read error");
    done += n;
  }
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    const int32_t n = Write(in + done, count - done);
    if (n <= 0) throw EWriteError("Stream write error");
    done += n;
  }
}

namespace {
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t pos, int64_t size) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      return offset;
    case TSeekOrigin::soCurrent:
      return pos + offset;
    case TSeekOrigin::soEnd:
      return size + offset;
  }
  // Reached only for an origin outside the enum, and then the position stays where it is.
  return pos;
}
}  // namespace

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
  const int64_t size = Size();
  if (count <= 0 || pos_ >= size) return 0;
  // Reads are clipped to what lies past pos_: size 10, pos_ 7 and count 8 copy 3 bytes.
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, size - pos_));
  std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Writing past the end grows the vector, and resize zero-fills any gap left by an earlier seek
  // beyond the size.
  const auto end = static_cast<size_t>(pos_ + count);
  if (end > data_.size()) data_.resize(end);
  std::memcpy(data_.data() + pos_, buffer, static_cast<size_t>(count));
  pos_ += count;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(offset, origin, pos_, Size());
  if (target >= 0) pos_ = target;
  return pos_;
}

int32_t TReadOnlyStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || pos_ >= size_) return 0;
  const auto n = static_cast<int32_t>(std::min<int64_t>(count, size_ - pos_));
  std::memcpy(buffer, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int32_t TReadOnlyStream::Write(const void*, int32_t) {
  throw EWriteError("Stream write error: the stream is read-only");
}

int64_t TReadOnlyStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t target = SeekTarget(offset, origin, pos_, size_);
  if (target >= 0) pos_ = target;
  return pos_;
}

std::string TempNameStart(const std::string& name) {
  constexpr size_t kLongest = 255 - 1 - 9 - 4;  // the dot, the tag, ".tmp"
  size_t length = std::min(name.size(), kLongest);
  // Not within a character of several bytes (UTF-8 continuation bytes are 10xxxxxx).
  if (length < name.size()) {
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  return "." + name.substr(0, length);
}

std::unique_ptr<TFileStream> CreateTempFileBeside(const std::string& path) {
  size_t nameStart = path.size();
  while (nameStart > 0 && !IsPathDelimiter(path[nameStart - 1])) {
    --nameStart;
  }
  const std::string prefix = path.substr(0, nameStart) + TempNameStart(path.substr(nameStart));
  static uint32_t counter = 0;
  for (int attempt = 0;; ++attempt) {
    char tag[16];
    // The tick count is multiplied by a fixed odd constant and a per-process counter is added, so
    // two calls within the same tick still get different tags.
    std::snprintf(tag, sizeof tag, ".%08x", TickCount() * 2654435761u + ++counter);
    const std::string temp = prefix + tag + ".tmp";
    try {
      return std::make_unique<TFileStream>(temp, TFileMode::fmCreateExclusive);
    } catch (const EFCreateError&) {
      // Only a clash with an existing file is retried, for at most 101 attempts; any other
      // creation failure is raised at once.
      if (attempt >= 100 || !FileExists(temp)) throw;  // a name in use is tried again
    }
  }
}

}  // namespace vl
