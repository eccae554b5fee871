/*
 * Checks EntryReader, which walks an archive entry by entry, and TestArchive, which uses such a
 * walk to check each entry. Walk collects the names Next hands out under given WalkRules. The
 * tests cover where damaged headers, names, sizes and the header's total size end a walk, where
 * the reader leaves the stream and how it carries on behind an entry's data whatever the caller
 * read, and the summary and per-entry problems TestArchive reports through its Admit and Tested
 * callbacks.
 */
#include <gtest/gtest.h>

#include "compress/archive/ArchiveTest.h"
#include "compress/archive/Compress.h"
#include "compress/archive/EntryReader.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::ArchiveBuilder;
using vltest::Bytes;
using vltest::EntrySpec;

// The names the reader hands out, each marked "!" when its data do not lie within the stream and
// "+" when it lies beyond the total size.
std::vector<std::string> Walk(const Bytes& archive, WalkRules rules = {}) {
  TCompress compress;
  TMemoryStream stream(archive);
  // Each Next fills entry and returns false once the walk has ended.
  EntryReader reader(compress, stream, rules);
  std::vector<std::string> names;
  for (ArchiveEntry entry; reader.Next(entry);) {
    names.push_back(entry.Name + (entry.DataWithinStream ? "" : "!") + (entry.BeyondTotal ? "+" : ""));
  }
  return names;
}

TEST(EntryReader, StopRules) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    EntrySpec second;
    Names expected;
  };
  const Case cases[] = {
      {"a sound entry", {.name = "b", .data = {1}}, {"a", "b", "c"}},
      {"negative name length", {.name = "b", .data = {1}, .nameLength = int16_t{-2}}, {"a"}},
      {"name cut short", {.name = "b", .data = {}, .nameLength = 50}, {"a"}},
      {"data past the end", {.name = "b", .data = {1}, .compressedSize = 1000}, {"a", "b!"}},
      {"negative data size", {.name = "b", .data = {1}, .compressedSize = -60}, {"a", "b!"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes archive = ArchiveBuilder().AddStored("a", "x").Add(c.second).AddStored("c", "z").Build();
    EXPECT_EQ(Walk(archive), c.expected);
    // EveryEntry does not change where damage stops the walk.
    EXPECT_EQ(Walk(archive, {.EveryEntry = true}), c.expected);
  }
  // The total size ends the walk before an entry with data; walking every entry marks those beyond.
  const Bytes archive = ArchiveBuilder()
                            .TotalSize(1)
                            .AddStored("a", "x")
                            .AddStored("e", "")
                            .AddStored("b", "y")
                            .AddStored("f", "")
                            .Build();
  // "a" reaches the total of 1 and the empty "e" is still handed out, but "b" has data past the
  // total, so the plain walk ends before it.
  EXPECT_EQ(Walk(archive), (Names{"a", "e"}));
  // With EveryEntry, each entry after the total is marked, the empty "f" too.
  EXPECT_EQ(Walk(archive, {.EveryEntry = true}), (Names{"a", "e", "b+", "f+"}));
  // A stream too short for a header is an empty archive, or no archive at all.
  EXPECT_TRUE(Walk(Bytes(20, 0)).empty());
  // HeaderRequired turns the too-short stream into an EInvalidHeader.
  EXPECT_THROW(Walk(Bytes(20, 0), {.HeaderRequired = true}), EInvalidHeader);
}

TEST(EntryReader, HandsOutWhereTheDataLieAndGoesOnBehindThemWhateverWasRead) {
  const Bytes archive = ArchiveBuilder().AddStored("a", "12345").AddStored("bb", "xyz").Build();
  TCompress compress;
  TMemoryStream stream(archive);
  EntryReader reader(compress, stream);
  EXPECT_EQ(reader.MethodId(), "NON");
  ArchiveEntry entry;
  ASSERT_TRUE(reader.Next(entry));
  EXPECT_EQ(entry.HeaderPosition, 21);
  // 21 + 25 + 1: the data follow the one-byte name "a".
  EXPECT_EQ(entry.DataPosition, 21 + 25 + 1);
  EXPECT_EQ(stream.Position(), entry.DataPosition);
  uint8_t two[2];
  stream.ReadBuffer(two, 2);  // a coder that stops early
  // Only two of five data bytes were read, yet Next finds the second header at the end of the
  // first entry's data.
  ASSERT_TRUE(reader.Next(entry));
  EXPECT_EQ(entry.Name, "bb");
  // 47 + 5: where the first entry's data end.
  EXPECT_EQ(entry.HeaderPosition, 21 + 25 + 1 + 5);
  EXPECT_EQ(entry.DataEnd(), static_cast<int64_t>(archive.size()));
  stream.SetPosition(0);  // or one that wandered off
  // After the last entry Next returns false even though the stream was moved back to the start,
  // and again on a later call.
  EXPECT_FALSE(reader.Next(entry));
  EXPECT_FALSE(reader.Next(entry));
}

TEST(ArchiveTest, ReportsEveryEntryAndWhatFollowsTheLast) {
  EntrySpec badSum{.name = "sum", .data = vltest::ToBytes("abc"), .checksum = 1};
  EntrySpec unsafe{.name = "..\\up", .data = vltest::ToBytes("u")};
  Bytes archive = ArchiveBuilder()
                      .TotalSize(5)
                      .AddStored("ok", "x")
                      .Add(badSum)
                      .Add(unsafe)
                      .AddStored("far", "y")
                      .Build();
  archive.insert(archive.end(), {1, 2, 3});  // too short for an entry header
  TCompress compress;
  TMemoryStream stream(archive);
  std::vector<std::string> seen;
  const ArchiveTestSummary summary =
      TestArchive(compress, stream,
                  {.Admit = [](const EntryTest& test) { return test.Entry.Name != "far"; },
                   .Tested =
                       [&](const EntryTest& test) {
                         // Each line gives the name, the beyond marker, the name problem, the data
                         // problem and whether the entry was expanded.
                         seen.push_back(test.Entry.Name + ": " + (test.Entry.BeyondTotal ? "beyond, " : "") +
                                        test.NameProblem.value_or("") + "/" + test.DataProblem.value_or("") +
                                        (test.Expanded ? "" : " (not expanded)"));
                       }});
  // The bad checksum is a data problem and the unsafe name a name problem, each reported while the
  // walk goes on; "far", refused by Admit and beyond the total, is reported without being
  // expanded.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "ok: /", "sum: /Bad checksum during expansion -- data may be invalid",
                      "..\\up: Unsafe path in archive: ..\\up/", "far: beyond, / (not expanded)"}));
  EXPECT_EQ(summary.TotalSize, 5);
  EXPECT_EQ(summary.Entries, 4);
  EXPECT_EQ(summary.EntriesBeyondTotal, 1);
  // The three trailing bytes are counted as lying after the last entry.
  EXPECT_EQ(summary.BytesAfterLastEntry, 3);

  // Data that run past the end are reported without being expanded, and nothing follows them.
  const Bytes cut = ArchiveBuilder().Add({.name = "cut", .data = {1}, .compressedSize = 9}).Build();
  TMemoryStream cutStream(cut);
  std::string problem;
  const ArchiveTestSummary cutSummary = TestArchive(
      compress, cutStream, {.Tested = [&](const EntryTest& test) { problem = *test.DataProblem; }});
  EXPECT_EQ(problem, kDataPastEndMessage);
  EXPECT_EQ(cutSummary.BytesAfterLastEntry, 0);
}

}  // namespace
}  // namespace vl
