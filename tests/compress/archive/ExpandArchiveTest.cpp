#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "compress/archive/Compress.h"
#include "platform/DosTime.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::ArchiveBuilder;
using vltest::Bytes;
using vltest::EntrySpec;
using vltest::ReadFileText;

// Every test runs with one thread and with worker threads that expand the entries ahead: the files,
// the order they go in place and the errors are the same.
class ExpandArchiveTest : public vltest::TempDirTest, public ::testing::WithParamInterface<int> {
 protected:
  ExpandArchiveTest() {
    compress.SetTargetPath(temp.Path());
    compress.MakeDirectories = true;
    compress.Threads = GetParam();
  }
  void Expand(const Bytes& archive, std::vector<std::string>* names = nullptr) {
    TMemoryStream s(archive);
    compress.OpenArchiveCopy = [&archive] { return std::make_unique<TMemoryStream>(archive); };
    compress.ExpandArchive(s, names);
  }
  std::string P(const std::string& relative) const { return temp / relative; }
  TCompress compress;
};

INSTANTIATE_TEST_SUITE_P(Threads, ExpandArchiveTest, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& run) {
                           return "j" + std::to_string(run.param);
                         });

TEST_P(ExpandArchiveTest, WritesEveryEntryWithFoldersDatesAndAttributes) {
  const int32_t date = PackDosDateTime({2001, 10, 15, 16, 45, 26});
  const Bytes archive =
      ArchiveBuilder()
          .Add({.name = "top.txt", .data = vltest::ToBytes("top"), .fileDate = date})
          .Add({.name = "a\\b\\deep.txt", .data = vltest::ToBytes("deep"), .attributes = 0x21})
          .Build();
  Expand(archive);
  EXPECT_EQ(ReadFileText(P("top.txt")), "top");
  EXPECT_EQ(FindFileDosTime(P("top.txt")), date);
  EXPECT_EQ(ReadFileText(P("a/b/deep.txt")), "deep");
  EXPECT_NE(GetFileAttr(P("a/b/deep.txt")) & faReadOnly, 0);
  EXPECT_EQ(GetFileAttr(P("top.txt")) & faReadOnly, 0);
  // No temporary file is left beside the targets.
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"a", "top.txt"}));
}

TEST_P(ExpandArchiveTest, NameListSelectsIgnoringCaseAndReturnsWrittenPaths) {
  const Bytes archive = ArchiveBuilder().AddStored("One.txt", "1").AddStored("two.txt", "2").Build();
  std::vector<std::string> names = {"ONE.TXT"};
  Expand(archive, &names);
  EXPECT_EQ(names, (std::vector<std::string>{P("One.txt")}));
  EXPECT_FALSE(FileExists(P("two.txt")));
}

TEST_P(ExpandArchiveTest, CheckFileHandlerCanSkipStopAndRedirect) {
  const Bytes archive = ArchiveBuilder()
                            .AddStored("1.txt", "one")
                            .AddStored("2.txt", "two")
                            .AddStored("3.txt", "three")
                            .AddStored("4.txt", "four")
                            .Build();
  std::vector<TCProcessMode> modes;
  compress.OnCheckFile = [&](std::string& path, TCProcessMode mode) {
    modes.push_back(mode);
    if (path == P("1.txt")) {
      path = P("elsewhere/moved.txt");  // redirected, folders created
    } else if (path == P("2.txt")) {
      path.clear();  // skipped: its data is passed over
    } else if (path == P("3.txt")) {
      path = "*";  // stops the expansion
    }
  };
  std::vector<std::string> names = {"1.txt", "2.txt", "3.txt", "4.txt"};
  Expand(archive, &names);
  EXPECT_EQ(ReadFileText(P("elsewhere/moved.txt")), "one");
  EXPECT_FALSE(FileExists(P("2.txt")));
  EXPECT_FALSE(FileExists(P("3.txt")));
  EXPECT_FALSE(FileExists(P("4.txt")));
  EXPECT_EQ(names, (std::vector<std::string>{P("elsewhere/moved.txt")}));
  EXPECT_EQ(modes, (std::vector<TCProcessMode>(3, TCProcessMode::cmExpand)));
}

TEST_P(ExpandArchiveTest, TotalSizeEndsTheWalkOnlyBeforeAnEntryWithData) {
  // Empty entries are reached wherever they lie; the walk ends before the first entry with data once
  // the sizes reach the total, and the directory lists exactly the entries the walk reaches.
  struct Case {
    int32_t totalSize;
    std::vector<std::string> reached;
  };
  const Case cases[] = {
      {0, {"e1"}},
      {3, {"e1", "a", "e2"}},
      {5, {"e1", "a", "e2"}},
      {6, {"e1", "a", "e2", "b", "e3"}},  // the writer's total: every entry
      {100, {"e1", "a", "e2", "b", "e3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totalSize);
    vltest::TempDir dir;
    compress.SetTargetPath(dir.Path());
    const Bytes archive = ArchiveBuilder()
                              .TotalSize(c.totalSize)
                              .AddStored("e1", "")
                              .AddStored("a", "12345")
                              .AddStored("e2", "")
                              .AddStored("b", "6")
                              .AddStored("e3", "")
                              .Build();
    Expand(archive);
    std::vector<std::string> files = ListDirectory(dir.Path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expected = c.reached;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);

    TMemoryStream stream(archive);
    DirectoryList list;
    compress.ReadArchiveDirectory(stream, list);
    std::vector<std::string> listed;
    for (const DirectoryItem& item : list) listed.push_back(item.Name);
    EXPECT_EQ(listed, c.reached);
  }
  // An archive of empty files only has the total size 0.
  vltest::TempDir dir;
  compress.SetTargetPath(dir.Path());
  Expand(ArchiveBuilder().AddStored("x", "").AddStored("y", "").Build());
  EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"x", "y"}));
}

TEST_P(ExpandArchiveTest, WithoutMakeDirectoriesMissingFoldersMakeTheFileFail) {
  compress.MakeDirectories = false;
  Expand(ArchiveBuilder().AddStored("sub\\f.txt", "x").AddStored("g.txt", "y").Build());
  EXPECT_FALSE(FileExists(P("sub/f.txt")));  // could not be created: skipped
  EXPECT_TRUE(FileExists(P("g.txt")));
  compress.ExceptionOnFileError = true;
  try {
    Expand(ArchiveBuilder().AddStored("sub\\f.txt", "x").Build());
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.what(), "Cannot create file " + P("sub/f.txt"));
  }
}

TEST_P(ExpandArchiveTest, ATargetThatIsAFolderIsSkippedOrRaises) {
  ASSERT_TRUE(CreateDir(P("taken")));
  Expand(ArchiveBuilder().AddStored("taken", "x").AddStored("next", "y").Build());
  EXPECT_TRUE(FileExists(P("next")));
  compress.ExceptionOnFileError = true;
  EXPECT_THROW(Expand(ArchiveBuilder().AddStored("taken", "x").Build()), EFCreateError);
}

#ifndef _WIN32
// A file name of 254 bytes still fits its temporary name (cut within no character); one longer than
// a file name may be is skipped without a trace, or raises with the system's reason.
TEST_P(ExpandArchiveTest, ALongestFileNameIsWrittenAndATooLongOneFailsWithTheReason) {
  const std::string stored(127, '\xE9');  // é in the archive's Windows-1252
  std::string longest;
  for (int i = 0; i < 127; ++i) longest += "\xC3\xA9";  // on disk in UTF-8: 254 bytes
  const std::string tooLong(256, 'b');
  Expand(ArchiveBuilder().AddStored(stored, "fits").AddStored(tooLong, "x").Build());
  EXPECT_EQ(ReadFileText(P(longest)), "fits");
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{longest}));
  compress.ExceptionOnFileError = true;
  try {
    Expand(ArchiveBuilder().AddStored(tooLong, "x").Build());
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.what(), "Cannot create file " + P(tooLong) + ". " + SysErrorMessage(ENAMETOOLONG));
  }
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{longest}));
}
#endif

TEST_P(ExpandArchiveTest, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
  std::vector<std::string> unsafe = {"..\\evil.txt", "a\\..\\..\\evil.txt", "../evil.txt", "\\abs.txt",
                                     "/abs.txt",     "C:\\abs.txt",         "c:rel.txt",   ".."};
#ifdef _WIN32
  // Windows would store these under other names (without the dots and spaces at the end, or as a
  // stream of a file): "y..\\z" would be created as "y\\z" and then not found again.
  unsafe.insert(unsafe.end(),
                {"..x\\y..\\.z", "b.txt.", "sub \\b.txt", "b.txt ", "a\\b:c\\d.txt", "f.txt:s"});
#endif
  for (const std::string& name : unsafe) {
    try {
      Expand(ArchiveBuilder().AddStored("ok.txt", "fine").AddStored(name, "evil").Build());
      ADD_FAILURE() << name << ": accepted";
    } catch (const EUnsafePath& e) {
      EXPECT_EQ(e.what(), std::string("Unsafe path in archive: ") + name);
    }
    EXPECT_TRUE(FileExists(P("ok.txt")));
  }
  EXPECT_FALSE(FileExists(temp / "../evil.txt"));
  // A zero byte would cut the name short: refused, and shown escaped.
  try {
    Expand(ArchiveBuilder().AddStored(std::string("a\0b.txt", 7), "x").Build());
    ADD_FAILURE() << "a name with a zero byte: accepted";
  } catch (const EUnsafePath& e) {
    EXPECT_STREQ(e.what(), "Unsafe path in archive: a\\x00b.txt");
  }
  EXPECT_FALSE(FileExists(P("a")));
  // Names that merely contain dots are fine; Linux also stores names ending in dots as written.
  Expand(ArchiveBuilder().AddStored("..x\\.y.z\\.w", "ok").Build());
  EXPECT_TRUE(FileExists(P("..x/.y.z/.w")));
#ifndef _WIN32
  Expand(ArchiveBuilder().AddStored("..x\\y..\\.z", "ok").Build());
  EXPECT_TRUE(FileExists(P("..x/y../.z")));
#endif
}

TEST_P(ExpandArchiveTest, CompletePathsAreUsedUnchangedWhenAllowed) {
  compress.AllowAbsolutePaths = true;
  // A complete path in the archive's form: on Windows one that starts with a drive ("C:\\...").
  const std::string target = P("abs/file.txt");
  const std::string name = PathToArchiveName(target);
  compress.SetTargetPath(P("unused"));
  Expand(ArchiveBuilder().AddStored(name, "abs").Build());
  EXPECT_EQ(ReadFileText(target), "abs");
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"abs"}));
}

#ifdef _WIN32
// A folder path whose last part is a drive ("sub\\C:") has no parent to make: creating it fails
// with an error, where it once recursed until the stack overflowed.
TEST_P(ExpandArchiveTest, AFolderPathEndingInADriveFailsWithAnError) {
  compress.OnCheckFile = [&](std::string& path, TCProcessMode) { path = P("sub\\C:\\f.txt"); };
  EXPECT_THROW(Expand(ArchiveBuilder().AddStored("f.txt", "x").Build()), EInOutError);
}
#endif

TEST_P(ExpandArchiveTest, AFailingEntryKeepsTheFileItWouldHaveReplaced) {
  vltest::WriteFileText(P("keep.txt"), "precious");
  const Bytes archive = ArchiveBuilder()
                            .AddStored("first.txt", "ok")
                            .Add({.name = "keep.txt", .data = vltest::ToBytes("bad"), .checksum = 1})
                            .Build();
  EXPECT_THROW(Expand(archive), EBadChecksum);
  EXPECT_EQ(ReadFileText(P("keep.txt")), "precious");
  EXPECT_TRUE(FileExists(P("first.txt")));  // completed before the failure: stays
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"first.txt", "keep.txt"}));
}

TEST_P(ExpandArchiveTest, ReplacedFilesGoInPlaceInArchiveOrder) {
  // More files replacing existing ones than go to the disk in one batch, a name that comes twice,
  // new files among them, and a failing entry at the end: every file verified before the failure is
  // in place, the later of two equal names wins, and the written list keeps the archive's order.
  ArchiveBuilder builder;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "f" + std::to_string(i);
    if (i % 3 != 0) vltest::WriteFileText(P(name), "old");
    builder.AddStored(name, "new" + std::to_string(i));
    names.push_back(name);
  }
  vltest::WriteFileText(P("twice"), "old");
  builder.AddStored("twice", "first").AddStored("twice", "second");
  names.push_back("twice");
  std::vector<std::string> list = names;
  Expand(builder.Build(), &list);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(ReadFileText(P("f" + std::to_string(i))), "new" + std::to_string(i)) << i;
  EXPECT_EQ(ReadFileText(P("twice")), "second");
  ASSERT_EQ(list.size(), 302u);
  EXPECT_EQ(list[0], P("f0"));
  EXPECT_EQ(list[299], P("f299"));
  EXPECT_EQ(list[301], P("twice"));
  EXPECT_EQ(ListDirectory(temp.Path()).size(), 301u);  // no temporary file left

  vltest::WriteFileText(P("g"), "old");
  EXPECT_THROW(Expand(ArchiveBuilder()
                          .AddStored("g", "new")
                          .Add({.name = "h", .data = vltest::ToBytes("bad"), .checksum = 1})
                          .Build()),
               EBadChecksum);
  EXPECT_EQ(ReadFileText(P("g")), "new");
  EXPECT_FALSE(FileExists(P("h")));
}

TEST_P(ExpandArchiveTest, ALockedEntryWithoutKeyLeavesNoFileAndStops) {
  const Bytes archive = ArchiveBuilder()
                            .Add({.name = "locked.txt", .data = vltest::ToBytes("x"), .lockFlag = 2})
                            .AddStored("after.txt", "y")
                            .Build();
  try {
    Expand(archive);
    FAIL();
  } catch (const EInvalidKey& e) {
    EXPECT_STREQ(e.what(), "File locked -- valid key required");
  }
  EXPECT_TRUE(ListDirectory(temp.Path()).empty());
}

TEST_P(ExpandArchiveTest, ReadOnlyTargetsAreNotReplaced) {
  vltest::WriteFileText(P("ro.txt"), "old");
  ASSERT_TRUE(SetFileAttr(P("ro.txt"), faReadOnly));
  Expand(ArchiveBuilder().AddStored("ro.txt", "new").Build());
  EXPECT_EQ(ReadFileText(P("ro.txt")), "old");
}

TEST_P(ExpandArchiveTest, ContinuesBehindAnEntryWhateverItsCoderRead) {
  // A custom coder that reads only part of its data must not make the next header come from inside it.
  compress.OnExpand = [](TStream& dest, TStream& source, int32_t, int32_t, const std::string&, int32_t& sum) {
    uint8_t b;
    source.ReadBuffer(&b, 1);
    dest.WriteBuffer(&b, 1);
    sum = b;
  };
  const Bytes archive = ArchiveBuilder()
                            .Add({.name = "custom",
                                  .data = {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  .uncompressedSize = 1,
                                  .checksum = 7,
                                  .method = kMethodCustom})
                            .AddStored("next.txt", "after")
                            .Build();
  Expand(archive);
  EXPECT_EQ(vltest::ReadFileBytes(P("custom")), (Bytes{7}));
  EXPECT_EQ(ReadFileText(P("next.txt")), "after");
}

TEST_P(ExpandArchiveTest, AnEntryWithoutExpanderIsRefusedAndLeavesNoFile) {
  const Bytes archive =
      ArchiveBuilder().Add({.name = "x.bin", .data = {1, 2}, .checksum = 0, .method = 9}).Build();
  EXPECT_THROW(Expand(archive), EUnsupportedMethod);
  EXPECT_TRUE(ListDirectory(temp.Path()).empty());
}

// Free space as a test sets it.
class FixedSpaceCompress : public TCompress {
 public:
  float freeBytes = 1000;
  int queries = 0;
  float DiskFreeBytes(const std::string&) override {
    ++queries;
    return freeBytes;
  }
};

TEST_P(ExpandArchiveTest, SpaceCheckCountsTheFileThatWillBeReplaced) {
  FixedSpaceCompress c;
  c.SetTargetPath(temp.Path());
  const Bytes archive = ArchiveBuilder().AddStored("big.bin", std::string(1500, 'x')).Build();
  TMemoryStream off(archive);
  c.ExpandArchive(off, nullptr);  // the check is off: no query at all
  EXPECT_EQ(c.queries, 0);

  c.CheckSpaceBeforeExpand = true;
  DeleteFileAt(P("big.bin"));
  TMemoryStream first(archive);
  try {
    c.ExpandArchive(first, nullptr);
    FAIL();
  } catch (const EInsufficientDiskSpace& e) {
    EXPECT_EQ(e.what(), "Not enough disk space to expand " + P("big.bin"));
  }
  EXPECT_FALSE(FileExists(P("big.bin")));

  vltest::WriteFileText(P("big.bin"), std::string(500, 'o'));  // 1000 free + 500 replaced = enough
  TMemoryStream second(archive);
  c.ExpandArchive(second, nullptr);
  EXPECT_EQ(FileSizeOf(P("big.bin")), 1500);

  c.freeBytes = -1;  // a failed query
  EXPECT_EQ(c.SpaceForTarget(P("absent")), -1);
  c.freeBytes = 3e9f;
  EXPECT_EQ(c.SpaceForTarget(P("big.bin")), 2147483647);
}

TEST_P(ExpandArchiveTest, MakeDirectoryPathCreatesEveryLevelHoweverShort) {
  compress.MakeDirectoryPath(P("x/y/z") + std::string(1, kPathDelim));
  EXPECT_TRUE(TCompress::IsDirectory(P("x/y/z")));
  compress.MakeDirectoryPath(P("a/bc//"));
  EXPECT_TRUE(TCompress::IsDirectory(P("a/bc")));
  compress.MakeDirectoryPath("/");  // a root is never created (nor a drive such as "C:" on Windows)
  vltest::WriteFileText(P("file"), "");
  EXPECT_THROW(compress.MakeDirectoryPath(P("file/sub")), EInOutError);
}

}  // namespace
}  // namespace vl

namespace vl {
namespace {

TEST_P(ExpandArchiveTest, ClaimsBeyondTheTotalStillEndTheWalkThere) {
  // Two skipped entries claiming nearly 2 GiB each: their sum is past the total, and it does not wrap
  // back below it, so the walk ends before the third entry.
  const Bytes archive = ArchiveBuilder()
                            .TotalSize(0x7FFFFFFF)
                            .Add({.name = "a", .data = {}, .uncompressedSize = 0x7FFFFFF0})
                            .Add({.name = "b", .data = {}, .uncompressedSize = 0x7FFFFFF0})
                            .AddStored("c", "c")
                            .Build();
  std::vector<std::string> names = {"c"};
  Expand(archive, &names);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(FileExists(P("c")));
}

TEST_P(ExpandArchiveTest, DataThatEndEarlyLeaveNoFileBehind) {
  vltest::WriteFileText(P("big.txt"), "precious");
  const Bytes archive = ArchiveBuilder()
                            .TotalSize(0x7FFFFFFF)
                            .AddStored("first.txt", "ok")
                            .Add({.name = "big.txt",
                                  .data = vltest::ToBytes("abc"),
                                  .uncompressedSize = 0x7FFFFFFF,
                                  .checksum = 'a' + 'b' + 'c'})
                            .Build();
  try {
    Expand(archive);
    FAIL();
  } catch (const EDataEndsEarly& e) {
    EXPECT_STREQ(e.what(), "Compressed data of big.txt ends early");
  }
  EXPECT_EQ(ReadFileText(P("big.txt")), "precious");
  EXPECT_EQ(ListDirectory(temp.Path()), (std::vector<std::string>{"big.txt", "first.txt"}));
}

TEST_P(ExpandArchiveTest, NothingIsWrittenThroughALinkBelowTheTarget) {
  // Links planted in the target folder: a folder link (at the first or a deeper level) is refused
  // before anything is written or the file-check handler is asked; a file link is replaced by the
  // file, and what it pointed to stays as it was.
  // (On Windows under Wine the links are Linux's: Wine shows a folder link as a reparse point and a
  // file link as its file.)
  vltest::TempDir outside;
  vltest::WriteFileText(outside / "victim", "secret");
  if (!vltest::PlantLink(outside.Path(), P("sub"))) GTEST_SKIP() << "no link can be made here";
  ASSERT_TRUE(CreateDir(P("a")));
  ASSERT_TRUE(vltest::PlantLink(outside.Path(), P("a/deep")));
  ASSERT_TRUE(vltest::PlantLink(outside / "victim", P("file.txt")));
  std::vector<std::string> asked;
  compress.OnCheckFile = [&](std::string& path, TCProcessMode) { asked.push_back(path); };

  for (const char* name : {"sub\\x.txt", "a\\deep\\x.txt", "a\\deep\\new\\x.txt", "sub\\victim"}) {
    SCOPED_TRACE(name);
    try {
      Expand(ArchiveBuilder().AddStored(name, "evil").Build());
      ADD_FAILURE() << "accepted";
    } catch (const EUnsafePath& e) {
      EXPECT_EQ(e.what(), std::string("Unsafe path in archive: ") + name);
    }
  }
  EXPECT_TRUE(asked.empty());

  Expand(ArchiveBuilder().AddStored("file.txt", "new").Build());
  EXPECT_EQ(ReadFileText(P("file.txt")), "new");
  EXPECT_EQ(GetFileAttr(P("file.txt")) & faDirectory, 0);
  EXPECT_EQ(ListDirectory(outside.Path()), std::vector<std::string>{"victim"});
  EXPECT_EQ(ReadFileText(outside / "victim"), "secret");

  // The target folder itself, as the caller names it, may be a link.
  compress.SetTargetPath(P("sub"));
  Expand(ArchiveBuilder().AddStored("in\\ok.txt", "fine").Build());
  EXPECT_EQ(ReadFileText(outside / "in/ok.txt"), "fine");
}

TEST_P(ExpandArchiveTest, FoldersWithShortNamesAreCreated) {
  compress.SetTargetPath(P("t"));
  Expand(ArchiveBuilder().AddStored("ab\\x.txt", "1").AddStored("c\\d\\y.txt", "2").Build());
  EXPECT_EQ(ReadFileText(P("t/ab/x.txt")), "1");
  EXPECT_EQ(ReadFileText(P("t/c/d/y.txt")), "2");
}

TEST_P(ExpandArchiveTest, AnEntrySeesTheFilesOfTheEntriesBeforeIt) {
  // A file, then an entry below a folder of the same name: the folder cannot be made, as one after
  // another; a file that the file-check handler sees on disk was written by an earlier entry.
  compress.ExceptionOnFileError = true;
  std::vector<std::string> seen;
  compress.OnCheckFile = [&](std::string& path, TCProcessMode) {
    if (FileExists(path)) seen.push_back(ExtractFileName(path));
  };
  ArchiveBuilder builder;
  for (int i = 0; i < 20; ++i) builder.AddStored("n" + std::to_string(i % 10), std::to_string(i));
  Expand(builder.Build());
  EXPECT_EQ(seen, (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9"}));
  EXPECT_EQ(ReadFileText(P("n3")), "13");
  EXPECT_THROW(Expand(ArchiveBuilder().AddStored("x", "file").AddStored("x\\y", "below").Build()),
               EInOutError);
  EXPECT_EQ(ReadFileText(P("x")), "file");
}

}  // namespace
}  // namespace vl
