/*
 * Converts between Windows-1252 and UTF-8, checks UTF-8 strictly, and escapes text for terminals
 * and percent-encoded fields. One strict decoder serves both IsValidUtf8 and Utf8ToWindows1252, so
 * they accept and reject the same input. The Windows-1252 table covers only bytes 0x80-0x9F; every
 * other byte maps to the code point of equal value. The hex, splitting and percent helpers stand
 * on their own.
 */
#include "platform/Text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace vl {

namespace {

// Code points of the Windows-1252 bytes 0x80-0x9F (0xA0-0xFF are Latin-1 itself).
constexpr char32_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough here because the only caller passes bytes or table values, all below
// 0x10000.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes the character at text[i]; its length goes to length. Nothing for a malformed sequence.
std::optional<char32_t> DecodeUtf8(const std::string& text, size_t i, size_t& length) {
  // The caller must pass i below text.size(); length is set once the lead byte is recognised, and
  // callers advance by it only after a successful decode.
  const auto b = static_cast<uint8_t>(text[i]);
  char32_t c = 0;
  if (b < 0x80) {
    length = 1;
    return b;
  }
  // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms, and leads from
  // 0xF5 up would exceed U+10FFFF.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1Fu;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0Fu;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07u;
  } else {
    return std::nullopt;
  }
  if (i + length > text.size()) return std::nullopt;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[i + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3Fu);
  }
  constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  // This rejects overlong forms: E0 80 80 decodes to 0, below the three-byte minimum 0x800. It
  // also rejects surrogates and values past U+10FFFF.
  if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return c;
}

}  // namespace

bool IsValidUtf8(const std::string& text) {
  size_t length = 0;
  for (size_t i = 0; i < text.size(); i += length) {
    if (!DecodeUtf8(text, i, length)) return false;
  }
  return true;
}

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    // ASCII and 0xA0-0xFF pass through as the same code point, so 0xE9 becomes C3 A9.
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char32_t>(b));
  }
  return out;
}

std::optional<std::string> Utf8ToWindows1252(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t length = 0;
  for (size_t i = 0; i < text.size(); i += length) {
    const std::optional<char32_t> c = DecodeUtf8(text, i, length);
    if (!c) return std::nullopt;
    // These code points are their own bytes; any other must appear in the 0x80-0x9F table, and its
    // index there gives the byte.
    if (*c < 0x80 || (*c >= 0xA0 && *c <= 0xFF)) {
      out += static_cast<char>(*c);
      continue;
    }
    const auto* hit = std::find(std::begin(kCp1252High), std::end(kCp1252High), *c);
    if (hit == std::end(kCp1252High)) return std::nullopt;
    out += static_cast<char>(0x80 + (hit - std::begin(kCp1252High)));
  }
  return out;
}

std::string EscapeControlCharacters(const std::string& text, bool utf8) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (utf8 && b == 0xC2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0x80 &&
               static_cast<uint8_t>(text[i + 1]) < 0xA0) {
      const auto c = static_cast<uint8_t>(text[++i]);
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentEscape(std::string_view text, std::string_view also) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto b = static_cast<uint8_t>(ch);
    if (b < 0x20 || b == 0x7F || ch == '%' || also.find(ch) != std::string_view::npos) {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::optional<std::string> PercentUnescape(std::string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two more characters, both hex digits; "%4" at the end or "%zz" fall through to
    // the strict check.
    const int high = text[i] == '%' && i + 2 < text.size() ? HexDigitValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexDigitValue(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (text[i] == '%' && strict) {
      return std::nullopt;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::vector<std::string> SplitAt(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(delimiter, start);
    // Empty text or adjacent delimiters yield empty parts: "a,,b" gives three parts.
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::string HexText(const unsigned char* bytes, size_t size) {
  static const char* hex = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    text += hex[bytes[i] >> 4];
    text += hex[bytes[i] & 15];
  }
  return text;
}

}  // namespace vl
