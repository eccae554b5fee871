// The resource overlay of setup programs: written by WriteResources, read by FindResourceBytes (a
// file named as the "library"), and absent whenever it is damaged.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/Exceptions.h"
#include "platform/Platform.h"
#include "platform/posix/Overlay.h"
#include "support/TestSupport.h"

namespace {

using vltest::Bytes;

// Views a found resource's bytes as text, for comparing string payloads.
std::string Text(const vl::ResourceBytes& r) {
  return std::string(reinterpret_cast<const char*>(r.Data), static_cast<size_t>(r.Size));
}

// Each test starts from a random 5000-byte stub program. The offsets used below take the payloads
// to follow the stub in the order Items lists them: the dictionary starts at stub size + 6 and the
// table at stub size + 6 + 3000.
class Overlay : public vltest::TempDirTest {
 protected:
  void SetUp() override {
    stub = temp / "stub";
    stubBytes = vltest::RandomBytes(5000, 1);
    vltest::WriteFileBytes(stub, stubBytes);
  }
  // Three resources: a 6-byte text, a 3000-byte dictionary and an empty payload, so a zero-size
  // entry is covered too.
  std::vector<vl::ResourceItem> Items() const {
    return {{"VERBOLANTE", "SUPPORT", vltest::ToBytes("record")},
            {"TCOMPRESS", "DICTIONARY", vltest::RandomBytes(3000, 2)},
            {"TCOMPRESS", "LEXORIUM", {}}};
  }
  // Whether the file at path shows any resource.
  bool AnyResource(const std::string& path) {
    // A probe counts as damaged only if no item at all is found in it.
    for (const auto& item : Items()) {
      if (vl::FindResourceBytes(path, item.Type, item.Name)) return true;
    }
    return false;
  }

  std::string stub;
  Bytes stubBytes;
};

TEST_F(Overlay, RoundTripKeepsTheProgramAndFindsEveryResourceWithoutRegardToCase) {
  const std::string out = temp / "setup";
  vl::WriteResources(stub, out, Items());
  const Bytes bytes = vltest::ReadFileBytes(out);
  ASSERT_GT(bytes.size(), stubBytes.size());
  EXPECT_TRUE(std::equal(stubBytes.begin(), stubBytes.end(), bytes.begin()));
  for (const auto& item : Items()) {
    SCOPED_TRACE(item.Name);
    auto found = vl::FindResourceBytes(out, item.Type, item.Name);
    ASSERT_TRUE(found);
    EXPECT_EQ(Bytes(found->Data, found->Data + found->Size), item.Bytes);
    EXPECT_EQ(found->Intact, true);
  }
  // The lookup ignores case in both the type and the name.
  auto lower = vl::FindResourceBytes(out, "verbolante", "Support");
  ASSERT_TRUE(lower);
  EXPECT_EQ(Text(*lower), "record");
  EXPECT_FALSE(vl::FindResourceBytes(out, "TCOMPRESS", "SUPPORT"));  // the type counts
  EXPECT_FALSE(vl::FindResourceBytes(out, "TCOMPRESS", "OTHER"));
  EXPECT_FALSE(vl::FindResourceBytes(stub, "VERBOLANTE", "SUPPORT"));  // no overlay at all
  // A setup is a program like its stub.
  EXPECT_EQ(std::filesystem::status(out).permissions(), std::filesystem::status(stub).permissions());
}

// The stub passed in may itself carry an overlay; its resources are dropped, not merged, and its
// program bytes are kept.
TEST_F(Overlay, RebundlingReplacesTheResourcesTheStubCarried) {
  const std::string first = temp / "first";
  const std::string second = temp / "second";
  vl::WriteResources(stub, first, Items());
  vl::WriteResources(first, second, {{"VERBOLANTE", "SUPPORT", vltest::ToBytes("other")}});
  auto support = vl::FindResourceBytes(second, "VERBOLANTE", "SUPPORT");
  ASSERT_TRUE(support);
  EXPECT_EQ(Text(*support), "other");
  EXPECT_FALSE(vl::FindResourceBytes(second, "TCOMPRESS", "DICTIONARY"));
  const Bytes bytes = vltest::ReadFileBytes(second);
  EXPECT_TRUE(std::equal(stubBytes.begin(), stubBytes.end(), bytes.begin()));
  // Nothing at all: the stub itself again.
  vl::WriteResources(first, second, {});
  EXPECT_EQ(vltest::ReadFileBytes(second), stubBytes);
}

TEST_F(Overlay, MissingLibraryCannotBeLoadedButTheProgramItselfReadsAsAbsent) {
  const std::string missing = temp / "missing";
  try {
    vl::FindResourceBytes(missing, "TCOMPRESS", "LEXORIUM");
    FAIL();
  } catch (const vl::Exception& e) {
    // A missing file raises with the library wording, while the empty name means the running
    // program.
    EXPECT_EQ(std::string(e.what()), "Could not load " + missing + " DLL");
  }
  EXPECT_FALSE(vl::FindResourceBytes("", "VERBOLANTE", "SUPPORT"));  // this test program carries none
  // WriteResources raises when the stub cannot be read or the output cannot be created.
  EXPECT_THROW(vl::WriteResources(missing, temp / "out", Items()), vl::Exception);
  EXPECT_THROW(vl::WriteResources(stub, temp / "no/such/folder/out", Items()), vl::Exception);
}

TEST_F(Overlay, EveryTruncationAndEveryFlippedByteOfTableAndFooterReadsAsAbsentOrIntact) {
  const std::string out = temp / "setup";
  vl::WriteResources(stub, out, Items());
  const Bytes good = vltest::ReadFileBytes(out);
  const std::string probe = temp / "probe";
  // Every length through the table and footer, a sample of the rest.
  const size_t tableStart = stubBytes.size() + 6 + 3000;
  // The step is 397 until the length comes within 40 bytes of the table, then 1, so every cut
  // inside the table and footer is tried, and no cut may show any resource.
  for (size_t length = 0; length < good.size(); length += (length + 40 < tableStart ? 397 : 1)) {
    vltest::WriteFileBytes(probe, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(length)));
    EXPECT_FALSE(AnyResource(probe)) << "length " << length;
  }
  // The table and footer are covered by the checksum or checked one by one: any change is damage.
  for (size_t pos = tableStart; pos < good.size(); ++pos) {
    // The lowest and the highest bit of every table and footer byte are each flipped, one at a
    // time.
    for (const uint8_t flip : {uint8_t{0x01}, uint8_t{0x80}}) {
      Bytes bad = good;
      bad[pos] ^= flip;
      vltest::WriteFileBytes(probe, bad);
      EXPECT_FALSE(AnyResource(probe)) << "byte " << pos;
    }
  }
}

TEST_F(Overlay, AChangedPayloadByteFailsItsRecordedChecksumAndOnlyIts) {
  const std::string out = temp / "setup";
  vl::WriteResources(stub, out, Items());
  Bytes bytes = vltest::ReadFileBytes(out);
  // The dictionary starts after the stub and the 6-byte record, and its first, middle and last
  // bytes are changed in turn.
  const size_t dictionary = stubBytes.size() + 6;  // after the program and "record"
  for (const size_t pos : {dictionary, dictionary + 1500, dictionary + 2999}) {
    SCOPED_TRACE(pos);
    Bytes bad = bytes;
    bad[pos] ^= 0x20;
    vltest::WriteFileBytes(temp / "probe", bad);
    // The damaged entry is still found but reports Intact false, while the other entries keep
    // true.
    EXPECT_EQ(vl::FindResourceBytes(temp / "probe", "TCOMPRESS", "DICTIONARY")->Intact, false);
    EXPECT_EQ(vl::FindResourceBytes(temp / "probe", "VERBOLANTE", "SUPPORT")->Intact, true);
    EXPECT_EQ(vl::FindResourceBytes(temp / "probe", "TCOMPRESS", "LEXORIUM")->Intact, true);
  }
}

// A hand-made overlay in the first version of the format (no checksum per payload), whose table passes the
// checksum but lies about the payloads.
Bytes Forged(size_t programSize, const std::vector<vl::posix::OverlayEntry>& entries, size_t payloadBytes,
             std::optional<uint32_t> count = std::nullopt, std::optional<uint64_t> start = std::nullopt) {
  // The program area is filled with 'P' and the payload area after it with 'D', so a correct read
  // returns 50 'D's.
  Bytes out(programSize + payloadBytes, 'D');
  std::fill_n(out.begin(), programSize, 'P');
  std::string table;
  // Appends the low n bytes of v, least significant first.
  auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) table += static_cast<char>(v >> (8 * i));
  };
  // Each entry is written as a 2-byte type length, the type, a 2-byte name length, the name, an
  // 8-byte offset and an 8-byte size; the fifth field is not written.
  for (const auto& e : entries) {
    put(e.Type.size(), 2);
    table += e.Type;
    put(e.Name.size(), 2);
    table += e.Name;
    put(e.Offset, 8);
    put(e.Size, 8);
  }
  out.insert(out.end(), table.begin(), table.end());
  const size_t tableSize = table.size();
  // The footer is built on the end of table, so the CRC below covers only the first tableSize
  // bytes. The footer holds start, table size, count, version, CRC-32 and the 8-byte magic, 32
  // bytes in all.
  put(start.value_or(programSize), 8);
  put(tableSize, 4);
  put(count.value_or(static_cast<uint32_t>(entries.size())), 4);
  put(vl::posix::kOverlayVersionWithoutCrcs, 4);
  put(vl::Crc32(reinterpret_cast<const uint8_t*>(table.data()), table.size()), 4);
  table.append(reinterpret_cast<const char*>(vl::posix::kOverlayMagic), 8);
  // Only the footer part of the string is inserted, since the table is already in out.
  out.insert(out.end(), table.begin() + static_cast<std::ptrdiff_t>(tableSize), table.end());
  return out;
}

TEST_F(Overlay, ForgedTablesWithValidChecksumsAreRefused) {
  using E = vl::posix::OverlayEntry;
  const std::string probe = temp / "forged";
  struct Case {
    const char* name;
    Bytes bytes;
    bool present;
  };
  // Offsets count from start. With 50 payload bytes, offset 10 and size 50 reach 60, past the
  // table, and 8 plus UINT64_MAX - 4 wraps to 3. Counts and starts that disagree with the table
  // are refused too.
  const Case cases[] = {
      {"honest", Forged(100, {E{"T", "N", 0, 50, std::nullopt}}, 50), true},
      {"payload past the table", Forged(100, {E{"T", "N", 10, 50, std::nullopt}}, 50), false},
      {"offset and size wrap around", Forged(100, {E{"T", "N", 8, UINT64_MAX - 4, std::nullopt}}, 50), false},
      {"huge offset", Forged(100, {E{"T", "N", UINT64_MAX, 1, std::nullopt}}, 50), false},
      {"count beyond the table", Forged(100, {E{"T", "N", 0, 50, std::nullopt}}, 50, 1000), false},
      {"count short of the table",
       Forged(100, {E{"T", "N", 0, 10, std::nullopt}, E{"T", "M", 10, 10, std::nullopt}}, 50, 1), false},
      {"start beyond the table", Forged(100, {E{"T", "N", 0, 50, std::nullopt}}, 50, std::nullopt, 1000),
       false},
      {"start beyond the file", Forged(100, {E{"T", "N", 0, 50, std::nullopt}}, 50, std::nullopt, UINT64_MAX),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vltest::WriteFileBytes(probe, c.bytes);
    // The lowercase names still find the entry written as T and N.
    auto found = vl::FindResourceBytes(probe, "t", "n");
    EXPECT_EQ(found.has_value(), c.present);
    if (found) {
      EXPECT_EQ(Text(*found), std::string(50, 'D'));
      EXPECT_FALSE(found->Intact.has_value());  // an older overlay records no checksum: read as before
    }
  }
}

}  // namespace
