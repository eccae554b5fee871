#pragma once
// A deterministic, moderately compressible input for the coder benchmarks: text made of words, tables
// of little-endian integers, zero padding, runs and some noise, in pieces of a few kilobytes.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vlbench {

inline std::vector<uint8_t> MixedInput(size_t size) {
  static const char* const kWords[] = {"the", "archive", "entry",  "window",      "of",         "and",
                                       "a",   "setup",   "folder", "translation", "dictionary", "is",
                                       "to",  "file",    "with",   "in",          "manual",     "Lexorium"};
  std::mt19937 engine(2024);
  auto rng = [&engine] { return static_cast<uint32_t>(engine()); };
  std::vector<uint8_t> out;
  out.reserve(size);
  while (out.size() < size) {
    switch (rng() % 6) {
      case 0:
      case 1:
      case 2:  // text
        for (uint32_t i = 0, n = 200 + rng() % 800; i < n; ++i) {
          const std::string word = kWords[rng() % std::size(kWords)];
          out.insert(out.end(), word.begin(), word.end());
          out.push_back(rng() % 12 == 0 ? '\n' : ' ');
        }
        break;
      case 3:  // a table of integers
        for (uint32_t i = 0, n = 64 + rng() % 512, base = rng(); i < n; ++i) {
          const uint32_t v = base + i * 12;
          for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
        break;
      case 4:  // padding and runs
        out.insert(out.end(), 16 + rng() % 2000, static_cast<uint8_t>(rng() % 3 == 0 ? 0xFF : 0));
        break;
      default:  // noise
        for (uint32_t i = 0, n = 100 + rng() % 1000; i < n; ++i) out.push_back(static_cast<uint8_t>(rng()));
    }
  }
  out.resize(size);
  return out;
}

}  // namespace vlbench
