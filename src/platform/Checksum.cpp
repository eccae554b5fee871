// The CRC-32 that guards the resources a setup program carries.

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Platform.h"

namespace vl {

namespace {

uint32_t Crc32Of(const uint8_t* data, size_t size) {
  return static_cast<uint32_t>(::crc32_z(::crc32_z(0, nullptr, 0), data, size));
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  // A large input (a setup's payload of many megabytes, checked before the wizard starts) is summed
  // in pieces on the processors at hand and the pieces' sums are combined.
  constexpr size_t kLeastPiece = size_t{4} << 20;
  const size_t pieces = std::min(static_cast<size_t>(ProcessorCount()), size / kLeastPiece);
  if (pieces < 2) return Crc32Of(data, size);
  const size_t piece = (size + pieces - 1) / pieces;
  std::vector<uint32_t> sums(pieces);
  auto sum = [&](size_t i) {
    const size_t start = i * piece;
    sums[i] = Crc32Of(data + start, std::min(piece, size - start));
  };
  std::vector<std::thread> threads;
  for (size_t i = 1; i < pieces; ++i) {
    try {
      threads.emplace_back(sum, i);
    } catch (const std::system_error&) {
      sum(i);  // no thread to be had: this one sums the piece
    }
  }
  sum(0);
  for (std::thread& thread : threads) thread.join();
  uLong crc = sums[0];
  for (size_t i = 1; i < pieces; ++i) {
    const size_t length = std::min(piece, size - i * piece);
    crc = ::crc32_combine(crc, sums[i], static_cast<z_off_t>(length));
  }
  return static_cast<uint32_t>(crc);
}

}  // namespace vl
