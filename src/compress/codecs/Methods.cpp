/*
 * Holds the coding methods as a constant table, with each row giving a method's number, header
 * identifier, user-facing name and coders. A compile-time check keeps each row at the index equal
 * to its number, so a lookup by number is a plain index.
 */
#include "compress/codecs/Methods.h"

#include "compress/codecs/CodecEngine.h"
#include "compress/codecs/lh5/Lh5.h"
#include "compress/codecs/lzh/Lzh.h"
#include "compress/codecs/rle/Rle.h"

namespace vl {

namespace {

// Identifiers are matched in this order.
constexpr CodingMethod kMethods[] = {
    {kMethodStored, "NON", "store", ExpandStored, CopyStored},
    {kMethodRle, "RLE", "rle", RleExpand, RleCompress},
    {kMethodLzh, "LZH", "lzh", LzhExpand, LzhCompress},
    {kMethodCustom, "CUS", "custom", nullptr, nullptr},
    {kMethodLh5, "LH5", "lh5", Lh5Expand, Lh5Compress},
};

// For example, swapping the LH5 and custom rows puts number 4 at index 3 and fails the build.
constexpr bool RowsStandAtTheirNumbers() {
  for (size_t i = 0; i < std::size(kMethods); ++i) {
    if (kMethods[i].Number != i) return false;
  }
  return true;
}
static_assert(RowsStandAtTheirNumbers(), "a method's row must stand at its number");

}  // namespace

std::span<const CodingMethod> CodingMethods() {
  return kMethods;
}

// A number of 5 or more gets nullptr.
const CodingMethod* MethodOf(uint8_t number) {
  return number < std::size(kMethods) ? &kMethods[number] : nullptr;
}

// The custom method has a row but no expander, so it gives false here.
bool HasExpander(uint8_t number) {
  const CodingMethod* method = MethodOf(number);
  return method != nullptr && method->Expand != nullptr;
}

}  // namespace vl
