// vlarc as a process: create, list, test and extract in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <nlohmann/json.hpp>

#include "compress/archive/ArchiveFormat.h"
#include "platform/Platform.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vltest::Bytes;

// exit stays -1 when the shell did not end normally, as when a signal killed it; out and err hold
// the whole captured streams.
struct RunResult {
  int exit = -1;
  std::string out;
  std::string err;
};

// Wraps arg in single quotes for the POSIX shell, where nothing is expanded, and turns each inner
// quote into close, escaped quote, reopen: it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The build folder: from VL_BINARY_DIR, else the folder above this test program's (<build>/tests).
std::string BinaryDir() {
  // An empty VL_BINARY_DIR counts as unset; otherwise two parent_path steps go from the program to
  // <build>/tests and then to <build>.
  if (const char* dir = std::getenv("VL_BINARY_DIR"); dir != nullptr && *dir != '\0') return dir;
  return fs::path(vl::ProgramPath()).parent_path().parent_path().string();
}

std::string VlarcPath() {
  return BinaryDir() + "/src/tools/vlarc/vlarc";
}

class Vlarc : public vltest::TempDirTest {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Skipping in SetUp skips the body only; the fixture's two temporary folders are still made
    // and removed.
    GTEST_SKIP() << "the vlarc process tests drive a POSIX shell";
#endif
  }

  // Runs vlarc with the arguments in the temporary folder.
  RunResult Run(const std::vector<std::string>& args) {
    // Changing into the test folder first makes relative archive names and -C paths resolve there;
    // stdin from /dev/null keeps vlarc from waiting on input.
    std::string command = "cd " + Quote(temp.Path()) + " && " + Quote(VlarcPath());
    for (const auto& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(outputs_ / "out") + " 2>" + Quote(outputs_ / "err") + " </dev/null";
    // On POSIX std::system returns a wait status, from which WEXITSTATUS takes the exit code only
    // after a normal exit.
    const int status = std::system(command.c_str());
    RunResult result;
#ifdef _WIN32
    result.exit = status;
#else
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    result.out = vltest::ReadFileText(outputs_ / "out");
    result.err = vltest::ReadFileText(outputs_ / "err");
    return result;
  }

  // Four files on three folder levels: 500 lines of repetitive text, 10000 random bytes from seed
  // 5, a run of 3000 'z' plus "end" (3003 bytes), and an empty file.
  void MakeFiles() {
    fs::create_directories(temp / "src/docs/deep");
    std::string text;
    for (int i = 0; i < 500; ++i) text += "Entry " + std::to_string(i) + " of the sample text file.\n";
    vltest::WriteFileText(temp / "src/readme.txt", text);
    vltest::WriteFileBytes(temp / "src/docs/random.bin", vltest::RandomBytes(10000, 5));
    vltest::WriteFileText(temp / "src/docs/deep/runs.txt", std::string(3000, 'z') + "end");
    vltest::WriteFileText(temp / "src/docs/empty", "");
  }
  std::vector<std::string> FileNames() const {
    return {"readme.txt", "docs/random.bin", "docs/deep/runs.txt", "docs/empty"};
  }

  // A second folder, apart from temp, holds the captured out and err files, so the tests that scan
  // temp for leftovers never see them.
  vltest::TempDir outputs_;
};

TEST_F(Vlarc, CreateListTestExtractRoundTripForEveryMethod) {
  MakeFiles();
  for (const char* method : {"store", "rle", "lzh", "lh5"}) {
    SCOPED_TRACE(method);
    const std::string archive = std::string(method) + ".vla";
    // "." takes everything under src, so the summary must count all four files.
    const RunResult created = Run({"create", archive, "-C", "src", "-m", method, "."});
    ASSERT_EQ(created.exit, 0) << created.err;
    EXPECT_NE(created.out.find("4 entries"), std::string::npos) << created.out;

    const RunResult listed = Run({"list", archive});
    ASSERT_EQ(listed.exit, 0) << listed.err;
    for (const auto& name : FileNames()) EXPECT_NE(listed.out.find(name), std::string::npos) << name;
    // Folders recurse in bytewise order of names.
    EXPECT_LT(listed.out.find("docs/deep/runs.txt"), listed.out.find("docs/empty"));
    EXPECT_LT(listed.out.find("docs/random.bin"), listed.out.find("readme.txt"));

    const RunResult tested = Run({"test", archive});
    EXPECT_EQ(tested.exit, 0) << tested.err;
    EXPECT_NE(tested.out.find("4 entries OK"), std::string::npos);

    const std::string into = std::string("out-") + method;
    const RunResult extracted = Run({"extract", "-C", into, archive});
    ASSERT_EQ(extracted.exit, 0) << extracted.err;
    for (const auto& name : FileNames()) {
      // Every file, the empty one included, must come back byte for byte.
      EXPECT_EQ(vltest::ReadFileBytes(temp / (into + "/" + name)),
                vltest::ReadFileBytes(temp / ("src/" + name)))
          << name;
    }
  }
  // The text compresses with every method but store.
  EXPECT_LT(fs::file_size(temp / "lh5.vla"), fs::file_size(temp / "store.vla"));
  // store is the baseline each packing method must beat on the same four files.
  EXPECT_LT(fs::file_size(temp / "lzh.vla"), fs::file_size(temp / "store.vla"));
  EXPECT_LT(fs::file_size(temp / "rle.vla"), fs::file_size(temp / "store.vla"));
}

TEST_F(Vlarc, SampleArchiveHoldsEveryMethodAndVerifies) {
  const std::string sample = BinaryDir() + "/demo/sample.vla";
  // The archive comes from the build folder, not from this test, so a build without it fails here
  // with that message.
  ASSERT_TRUE(fs::exists(sample)) << "the build makes " << sample;
  const RunResult listed = Run({"list", sample});
  ASSERT_EQ(listed.exit, 0) << listed.err;
  // Each method string carries the padding spaces that follow it in the listing, so only the
  // column text matches, not the same letters elsewhere.
  for (const char* entry : {"LH5    ", "LZH    ", "RLE    ", "NON    ", "notes/changes.txt"}) {
    EXPECT_NE(listed.out.find(entry), std::string::npos) << entry << "\n" << listed.out;
  }
  const RunResult tested = Run({"test", sample});
  EXPECT_EQ(tested.exit, 0) << tested.err;
  EXPECT_NE(tested.out.find("4 entries OK"), std::string::npos) << tested.out;
}

TEST_F(Vlarc, MethodAppliesToThePathsAfterIt) {
  MakeFiles();
  const RunResult created = Run({"create", "mixed.vla", "-C", "src", "-m", "rle", "docs/deep", "-m", "lzh",
                                 "readme.txt", "-m", "store", "docs/empty", "-m", "lh5", "docs"});
  ASSERT_EQ(created.exit, 0) << created.err;
  const Bytes archive = vltest::ReadFileBytes(temp / "mixed.vla");
  // Header bytes 5 to 7 hold the method id, the same place ArchiveBuilder::Build writes it; rle is
  // the method of docs/deep, the first path.
  EXPECT_EQ(std::string(archive.begin() + 5, archive.begin() + 8), "RLE");  // the first PATH's method
  const RunResult listed = Run({"list", "mixed.vla"});
  for (const char* line : {"RLE    ", "LZH    ", "NON    "})
    EXPECT_NE(listed.out.find(line), std::string::npos) << line;
  // random.bin came with "docs" under lh5 and was stored; a name given twice is added once.
  EXPECT_NE(created.out.find("4 entries"), std::string::npos) << created.out;
  EXPECT_EQ(Run({"test", "mixed.vla"}).exit, 0);
}

TEST_F(Vlarc, SameFilesGiveTheSameArchive) {
  MakeFiles();
  ASSERT_EQ(Run({"create", "a.vla", "-C", "src", "readme.txt", "docs"}).exit, 0);
  ASSERT_EQ(Run({"create", "b.vla", "-C", "src", "readme.txt", "docs"}).exit, 0);
  // Identical inputs must give identical bytes, so the archive can hold nothing that changes from
  // one run to the next.
  EXPECT_EQ(vltest::ReadFileBytes(temp / "a.vla"), vltest::ReadFileBytes(temp / "b.vla"));
}

TEST_F(Vlarc, LockedArchiveNeedsTheKey) {
  MakeFiles();
  ASSERT_EQ(Run({"create", "--key", "0x1234567", "locked.vla", "-C", "src", "."}).exit, 0);
  const RunResult listed = Run({"list", "locked.vla"});
  // list needs no key and shows the lock kind.
  EXPECT_NE(listed.out.find("key+scr"), std::string::npos);
  const RunResult noKey = Run({"test", "locked.vla"});
  // Exit 1 marks an operational failure; usage errors exit with 2.
  EXPECT_EQ(noKey.exit, 1);
  EXPECT_NE(noKey.err.find("File locked -- valid key required"), std::string::npos);
  EXPECT_EQ(Run({"test", "--key", "0x1234568", "locked.vla"}).exit, 1);
  // 19088743 is 0x1234567 in decimal, so the key is accepted in either base, while 0x1234568, one
  // higher, was refused.
  EXPECT_EQ(Run({"test", "--key", "19088743", "locked.vla"}).exit, 0);
  ASSERT_EQ(Run({"extract", "--key", "0x1234567", "-C", "out", "locked.vla"}).exit, 0);
  EXPECT_EQ(vltest::ReadFileBytes(temp / "out/docs/random.bin"),
            vltest::ReadFileBytes(temp / "src/docs/random.bin"));
}

TEST_F(Vlarc, TestReportsEveryDamagedEntryByName) {
  MakeFiles();
  ASSERT_EQ(Run({"create", "-m", "store", "bad.vla", "-C", "src", "."}).exit, 0);
  Bytes archive = vltest::ReadFileBytes(temp / "bad.vla");
  // Entries in order: docs/deep/runs.txt, docs/empty, docs/random.bin, readme.txt. Damage the data of
  // the first and the last (a byte in each).
  const size_t firstData =
      vl::kArchiveHeaderSize + vl::kEntryHeaderSize + std::string("docs\\deep\\runs.txt").size();
  // Byte 10 of runs.txt's 3003 stored bytes.
  archive[firstData + 10] ^= 0x55;
  // Five bytes from the end lies in readme.txt's data, the last entry, whose 500 lines are far
  // longer than five bytes.
  archive[archive.size() - 5] ^= 0x55;
  vltest::WriteFileBytes(temp / "bad.vla", archive);

  const RunResult tested = Run({"test", "bad.vla"});
  EXPECT_EQ(tested.exit, 1);
  EXPECT_NE(tested.err.find("docs/deep/runs.txt: Bad checksum"), std::string::npos) << tested.err;
  EXPECT_NE(tested.err.find("readme.txt: Bad checksum"), std::string::npos) << tested.err;
  // random.bin lies between the two damaged entries, so test must go on past a bad entry and name
  // only the damaged ones.
  EXPECT_EQ(tested.err.find("random.bin"), std::string::npos) << tested.err;

  // A truncated archive is reported too.
  archive.resize(archive.size() - 100);
  vltest::WriteFileBytes(temp / "cut.vla", archive);
  const RunResult cut = Run({"test", "cut.vla"});
  EXPECT_EQ(cut.exit, 1);
  EXPECT_NE(cut.err.find("readme.txt"), std::string::npos) << cut.err;
}

TEST_F(Vlarc, ListAndTestAsJson) {
  MakeFiles();
  // Three entries in argument order: runs.txt under rle, then readme.txt and empty under lh5, all
  // locked with key 7.
  ASSERT_EQ(Run({"create", "--key", "7", "a.vla", "-C", "src", "-m", "rle", "docs/deep", "-m", "lh5",
                 "readme.txt", "docs/empty"})
                .exit,
            0);
  const RunResult listed = Run({"list", "--json", "a.vla"});
  ASSERT_EQ(listed.exit, 0) << listed.err;
  const auto list = nlohmann::json::parse(listed.out);  // one document, nothing else on stdout
  EXPECT_EQ(list["method"], "RLE");
  // Uncompressed sizes only: runs.txt's 3003 bytes plus readme.txt's, and the empty file adds 0.
  EXPECT_EQ(list["totalSize"],
            fs::file_size(temp / "src/docs/deep/runs.txt") + fs::file_size(temp / "src/readme.txt"));
  EXPECT_EQ(list["bytesAfterLastEntry"], 0);
  ASSERT_EQ(list["entries"].size(), 3u);
  const auto& runs = list["entries"][0];
  EXPECT_EQ(runs["name"], "docs/deep/runs.txt");
  EXPECT_EQ(runs["size"], 3003);
  // 3003 bytes that are almost all one repeated byte pack below 100 under rle.
  EXPECT_LT(runs["packedSize"], 100);
  EXPECT_EQ(runs["method"], "RLE");
  EXPECT_EQ(runs["methodNumber"], 1);
  EXPECT_EQ(runs["lock"], "key+scrambled");
  EXPECT_EQ(runs["attributes"]["letters"].get<std::string>().size(), 4u);
  // The 'T' at index 10 follows a ten-character date part.
  EXPECT_TRUE(runs["date"].get<std::string>().find('T') == 10) << runs["date"];
  EXPECT_EQ(list["entries"][1]["method"], "LH5");
  EXPECT_EQ(list["entries"][2]["size"], 0);

  // Tested with the key: every entry ok. Without it: every entry with data is bad, with the
  // component's text, and the exit status says so; the document is still whole.
  const RunResult good = Run({"test", "--json", "--key", "7", "a.vla"});
  EXPECT_EQ(good.exit, 0) << good.err;
  const auto passed = nlohmann::json::parse(good.out);
  EXPECT_EQ(passed["verdict"], "ok");
  for (const auto& entry : passed["entries"]) {
    EXPECT_EQ(entry["verdict"], "ok") << entry;
    // Each entry expanded to exactly its claimed size.
    EXPECT_EQ(entry["expandedSize"], entry["size"]) << entry;
  }
  const RunResult bad = Run({"test", "--json", "a.vla"});
  EXPECT_EQ(bad.exit, 1);
  // In JSON mode the problems go into the document, so stderr stays empty even on failure.
  EXPECT_EQ(bad.err, "");
  const auto failed = nlohmann::json::parse(bad.out);
  EXPECT_EQ(failed["verdict"], "bad");
  EXPECT_EQ(failed["entries"][0]["verdict"], "bad");
  // runs.txt has data and no key was given, so the lock message is its first problem.
  EXPECT_EQ(failed["entries"][0]["problems"][0], "File locked -- valid key required");

  // Bytes behind the last entry are a problem of the archive.
  Bytes archive = vltest::ReadFileBytes(temp / "a.vla");
  archive.insert(archive.end(), {1, 2, 3});
  vltest::WriteFileBytes(temp / "tail.vla", archive);
  const auto tail = nlohmann::json::parse(Run({"test", "--json", "--key", "7", "tail.vla"}).out);
  EXPECT_EQ(tail["verdict"], "bad");
  EXPECT_EQ(tail["bytesAfterLastEntry"], 3);
  // With the key every entry passes, so the one archive-level problem and the bad verdict come
  // from the three trailing bytes alone.
  EXPECT_EQ(tail["problems"].size(), 1u);
  // list reports the same trailing count.
  EXPECT_EQ(nlohmann::json::parse(Run({"list", "--json", "tail.vla"}).out)["bytesAfterLastEntry"], 3);
}

TEST_F(Vlarc, ExtractKeepsExistingFilesUnlessOverwrite) {
  MakeFiles();
  ASSERT_EQ(Run({"create", "a.vla", "-C", "src", "readme.txt", "docs/deep"}).exit, 0);
  fs::create_directories(temp / "out");
  vltest::WriteFileText(temp / "out/readme.txt", "mine");
  // Without --overwrite the existing readme.txt is kept and reported on stderr, yet the exit is 0
  // and runs.txt, absent before, is written.
  const RunResult kept = Run({"extract", "-C", "out", "a.vla"});
  EXPECT_EQ(kept.exit, 0) << kept.err;
  EXPECT_NE(kept.err.find("kept existing"), std::string::npos);
  EXPECT_EQ(vltest::ReadFileText(temp / "out/readme.txt"), "mine");
  EXPECT_EQ(vltest::ReadFileText(temp / "out/docs/deep/runs.txt"), std::string(3000, 'z') + "end");

  ASSERT_EQ(Run({"extract", "--overwrite", "-C", "out", "a.vla"}).exit, 0);
  EXPECT_EQ(vltest::ReadFileBytes(temp / "out/readme.txt"), vltest::ReadFileBytes(temp / "src/readme.txt"));
}

TEST_F(Vlarc, FailedCreateLeavesTheOldArchiveAndNoTemporaryFile) {
  MakeFiles();
  ASSERT_EQ(Run({"create", "a.vla", "-C", "src", "readme.txt"}).exit, 0);
  const Bytes before = vltest::ReadFileBytes(temp / "a.vla");
  // missing.txt does not exist, so create must fail and leave the earlier a.vla byte for byte.
  const RunResult failed = Run({"create", "a.vla", "-C", "src", "readme.txt", "missing.txt"});
  EXPECT_EQ(failed.exit, 1);
  EXPECT_NE(failed.err.find("missing.txt"), std::string::npos) << failed.err;
  EXPECT_EQ(vltest::ReadFileBytes(temp / "a.vla"), before);

  // A file that cannot be read fails during writing, after the temporary file exists.
  vltest::WriteFileText(temp / "src/secret.txt", "secret");
  // perms::none takes read access from the owner too.
  fs::permissions(temp / "src/secret.txt", fs::perms::none);
  // ReadFileText gives an empty string for a file it cannot open, so a non-empty read means this
  // process reads it anyway, and that part is skipped.
  if (vltest::ReadFileText(temp / "src/secret.txt").empty()) {  // root reads everything
    const RunResult unreadable = Run({"create", "a.vla", "-C", "src", "readme.txt", "secret.txt"});
    EXPECT_EQ(unreadable.exit, 1);
    EXPECT_EQ(vltest::ReadFileBytes(temp / "a.vla"), before);
  }
  // Permissions come back before the folder scan below.
  fs::permissions(temp / "src/secret.txt", fs::perms::owner_all);
  for (const auto& item : fs::directory_iterator(temp.Path())) {
    // Only folders and .vla files may remain, so a temporary file left by either failed create
    // shows up here.
    EXPECT_EQ(item.path().extension(), item.is_directory() ? "" : ".vla") << item.path();
  }
}

TEST_F(Vlarc, CreateSkipsTheArchiveItself) {
  MakeFiles();
  // The archive lies inside src, the folder being archived.
  ASSERT_EQ(Run({"create", "src/self.vla", "-C", "src", "readme.txt"}).exit, 0);
  // Archiving "." walks into self.vla, which create must skip with a message that names it.
  const RunResult again = Run({"create", "src/self.vla", "-C", "src", "."});
  ASSERT_EQ(again.exit, 0) << again.err;
  EXPECT_NE(again.err.find("self.vla"), std::string::npos);
  EXPECT_EQ(Run({"list", "src/self.vla"}).out.find("self.vla "), std::string::npos);
}

TEST_F(Vlarc, UsageErrorsExitWithTwo) {
  MakeFiles();
  // Missing command or arguments, an unknown command, method or option, -m after the last path,
  // keys that are zero, negative or not a number, an absolute path, a path out of the -C folder,
  // and too many archives.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"create"},
      {"create", "a.vla"},
      {"create", "a.vla", "-m", "zip", "src"},
      {"create", "a.vla", "src", "-m", "store"},
      {"create", "--key", "0", "a.vla", "src"},
      {"create", "--key", "-3", "a.vla", "src"},
      {"create", "--key", "abc", "a.vla", "src"},
      {"create", "a.vla", "/etc/hostname"},
      {"create", "a.vla", "-C", "src", "../src"},
      {"create", "--bogus", "a.vla", "src"},
      {"list"},
      {"test", "a.vla", "b.vla"},
      {"extract"},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& arg : args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const RunResult result = Run(args);
    EXPECT_EQ(result.exit, 2) << result.err;
    EXPECT_FALSE(result.err.empty());
  }
  // No rejected create may leave a.vla behind, so usage is checked before anything is written.
  EXPECT_FALSE(fs::exists(temp / "a.vla"));
  for (const char* command : {"create", "list", "test", "extract"}) {
    // --help exits 0 and prints the command's usage line on stdout.
    const RunResult help = Run({command, "--help"});
    EXPECT_EQ(help.exit, 0) << command;
    EXPECT_NE(help.out.find(std::string("vlarc ") + command), std::string::npos) << command;
  }
}

TEST_F(Vlarc, OperationalFailuresExitWithOne) {
  // Text that is not an archive, a missing archive, a missing input, and an archive name taken by
  // a folder all exit with 1.
  vltest::WriteFileText(temp / "junk.vla", "this is not an archive, only some text of some length");
  EXPECT_EQ(Run({"list", "junk.vla"}).exit, 1);
  EXPECT_EQ(Run({"test", "junk.vla"}).exit, 1);
  EXPECT_EQ(Run({"list", "absent.vla"}).exit, 1);
  EXPECT_EQ(Run({"create", "x.vla", "absent"}).exit, 1);
  fs::create_directories(temp / "folder.vla");
  vltest::WriteFileText(temp / "f", "f");
  EXPECT_EQ(Run({"create", "folder.vla", "f"}).exit, 1);
}

TEST_F(Vlarc, EmptyFilesRoundTripWhereverTheyLie) {
  // Empty files first, in the middle, last and alone: created, listed, tested and extracted alike.
  const std::vector<std::vector<std::pair<std::string, std::string>>> sets = {
      {{"e.txt", ""}, {"a.txt", "hello"}}, {{"a.txt", "hello"}, {"e.txt", ""}, {"b.txt", "world"}},
      {{"a.txt", "hello"}, {"z.txt", ""}}, {{"e.txt", ""}},
      {{"e.txt", ""}, {"f.txt", ""}},
  };
  for (size_t i = 0; i < sets.size(); ++i) {
    const std::string dir = "set" + std::to_string(i);
    fs::create_directories(temp / dir);
    // The names go in set order, which becomes the entry order, so the empty file lies first, in
    // the middle, last or alone.
    std::vector<std::string> args = {"create", dir + ".vla", "-C", dir};
    std::string shown;
    for (const auto& [name, content] : sets[i]) {
      vltest::WriteFileText(temp / (dir + "/" + name), content);
      args.push_back(name);
      shown += name + " ";
    }
    SCOPED_TRACE(shown);
    ASSERT_EQ(Run(args).exit, 0);
    const bool one = sets[i].size() == 1;
    const std::string count = std::to_string(sets[i].size()) + " ";
    // One file takes the singular, "1 file" and "1 entry OK"; three give "3 files".
    EXPECT_NE(Run({"list", dir + ".vla"}).out.find(count + (one ? "file\n" : "files\n")), std::string::npos);
    const RunResult tested = Run({"test", dir + ".vla"});
    EXPECT_EQ(tested.exit, 0) << tested.err;
    EXPECT_NE(tested.out.find(count + (one ? "entry OK" : "entries OK")), std::string::npos) << tested.out;
    const RunResult extracted = Run({"extract", "-C", "out" + std::to_string(i), dir + ".vla"});
    EXPECT_EQ(extracted.exit, 0) << extracted.err;
    for (const auto& [name, content] : sets[i]) {
      const std::string path = temp / ("out" + std::to_string(i) + "/" + name);
      // Needed for the empty files, whose ReadFileText would also be empty if they were missing.
      EXPECT_TRUE(vl::FileExists(path)) << name;
      EXPECT_EQ(vltest::ReadFileText(path), content) << name;
    }
  }
}

TEST_F(Vlarc, SizesTheDataCannotGiveFailTestAndExtractAlike) {
  // One entry of each method whose header claims 2,147,483,647 bytes, and a stored entry whose data
  // are longer than its size: test and extract both fail, name the entry, and leave no file.
  fs::create_directories(temp / "src");
  vltest::WriteFileText(
      temp / "src/f.txt",
      "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs.\n");
  struct Case {
    std::string method;
    int32_t size;
    std::string message;
  };
  const Case cases[] = {
      {"lh5", INT32_MAX, "Compressed data of f.txt ends early"},
      {"lzh", INT32_MAX, "Compressed data of f.txt ends early"},
      {"rle", INT32_MAX, "Compressed data of f.txt ends early"},
      {"store", INT32_MAX, "Compressed data of f.txt ends early"},
      {"store", 10, "f.txt expands to 86 bytes instead of 10"},
  };
  // f.txt is 86 bytes, so a size of 10 leaves 76 bytes over; INT32_MAX asks every method for far
  // more data than exist.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.size));
    ASSERT_EQ(Run({"create", "a.vla", "-C", "src", "-m", c.method, "f.txt"}).exit, 0);
    Bytes archive = vltest::ReadFileBytes(temp / "a.vla");
    // Total and entry size change together so only the data contradict them; f.txt is the one
    // entry, so its header starts right after the archive header.
    vl::PutInt32LE(&archive[8], c.size);                           // the total size
    vl::PutInt32LE(&archive[vl::kArchiveHeaderSize + 8], c.size);  // the entry's size
    vltest::WriteFileBytes(temp / "claim.vla", archive);

    const RunResult tested = Run({"test", "claim.vla"});
    EXPECT_EQ(tested.exit, 1);
    EXPECT_NE(tested.err.find("f.txt: " + c.message), std::string::npos) << tested.err;
    // Cleared each round, so the empty-folder check sees only this extraction.
    fs::remove_all(temp / "out");
    const RunResult extracted = Run({"extract", "-C", "out", "claim.vla"});
    EXPECT_EQ(extracted.exit, 1);
    EXPECT_NE(extracted.err.find(c.message), std::string::npos) << extracted.err;
    // A failed entry must leave no partly written file.
    EXPECT_TRUE(vl::ListDirectory(temp / "out").empty());
  }
}

TEST_F(Vlarc, ExtractNeverWritesThroughPlantedLinks) {
  fs::create_directories(temp / "s/src/sub");
  fs::create_directories(temp / "s/out");
  fs::create_directories(temp / "s/t");
  vltest::WriteFileText(temp / "s/src/sub/x.txt", "x\n");
  ASSERT_EQ(Run({"create", "-C", "s/src", "s/a.vla", "sub"}).exit, 0);
  // s/t/sub links to s/out, so writing sub/x.txt through it would land in s/out.
  fs::create_directory_symlink("../out", temp / "s/t/sub");
  const RunResult folder = Run({"extract", "-C", "s/t", "s/a.vla"});
  EXPECT_EQ(folder.exit, 1);
  // The name is shown as stored, with a backslash.
  EXPECT_NE(folder.err.find("Unsafe path in archive: sub\\x.txt"), std::string::npos) << folder.err;
  EXPECT_TRUE(vl::ListDirectory(temp / "s/out").empty());

  // A file that is a link is replaced; what it pointed to stays.
  vltest::WriteFileText(temp / "s/out/victim", "secret");
  vltest::WriteFileText(temp / "s/src/f.txt", "new");
  ASSERT_EQ(Run({"create", "-C", "s/src", "s/f.vla", "f.txt"}).exit, 0);
  // s/t/f.txt links to s/out/victim; --overwrite must replace the link itself and leave victim's
  // content as it was.
  fs::create_symlink("../out/victim", temp / "s/t/f.txt");
  const RunResult file = Run({"extract", "--overwrite", "-C", "s/t", "s/f.vla"});
  EXPECT_EQ(file.exit, 0) << file.err;
  EXPECT_EQ(vltest::ReadFileText(temp / "s/out/victim"), "secret");
  EXPECT_FALSE(fs::is_symlink(temp / "s/t/f.txt"));
  EXPECT_EQ(vltest::ReadFileText(temp / "s/t/f.txt"), "new");
}

TEST_F(Vlarc, ShortFolderNamesZeroBytesAndControlCharactersInNames) {
  fs::create_directories(temp / "src/ab");
  vltest::WriteFileText(temp / "src/ab/x.txt", "q");
  ASSERT_EQ(Run({"create", "-C", "src", "a.vla", "ab"}).exit, 0);
  EXPECT_EQ(Run({"extract", "-C", "t", "a.vla"}).exit, 0);
  EXPECT_EQ(vltest::ReadFileText(temp / "t/ab/x.txt"), "q");
  EXPECT_EQ(Run({"extract", "a.vla"}).exit, 0);  // into the current folder
  EXPECT_EQ(vltest::ReadFileText(temp / "ab/x.txt"), "q");

  // The constructor with a length keeps the embedded zero byte, at which the literal alone would
  // end the name.
  const Bytes nul = vltest::ArchiveBuilder().AddStored(std::string("a\0b.txt", 7), "data").Build();
  vltest::WriteFileBytes(temp / "nul.vla", nul);
  const RunResult refused = Run({"extract", "-C", "n", "nul.vla"});
  EXPECT_EQ(refused.exit, 1);
  EXPECT_NE(refused.err.find("Unsafe path in archive: a\\x00b.txt"), std::string::npos) << refused.err;
  EXPECT_TRUE(vl::ListDirectory(temp / "n").empty());

  // A carriage return, escape, DEL and a 0x9d byte, which could move the cursor or erase a line if
  // printed raw.
  const Bytes control = vltest::ArchiveBuilder().AddStored("evil\r\x1b[2Kgood\x7f\x9d.txt", "data").Build();
  vltest::WriteFileBytes(temp / "ctl.vla", control);
  const RunResult listed = Run({"list", "ctl.vla"});
  EXPECT_EQ(listed.exit, 0);
  EXPECT_NE(listed.out.find("evil\\x0d\\x1b[2Kgood\\x7f\\u009d.txt"), std::string::npos) << listed.out;
  // The cast keeps bytes of 0x80 and above counted as printable, so only C0 controls other than
  // newline fail.
  for (const char c : listed.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
  const RunResult tested = Run({"test", "-v", "ctl.vla"});
  EXPECT_EQ(tested.out.find('\x1b'), std::string::npos);
}

// Files for the thread tests: the sample files, many small ones, one larger than a worker keeps in
// memory, and one that no method makes smaller.
void MakeManyFiles(const fs::path& root) {
  fs::create_directories(root / "many");
  // File i has i*7+1 lines, from one line in f0 to 414 in f59.
  for (int i = 0; i < 60; ++i) {
    std::string text;
    for (int j = 0; j <= i * 7; ++j)
      text += "line " + std::to_string(j * i) + " of file " + std::to_string(i) + "\n";
    vltest::WriteFileText(root / "many" / ("f" + std::to_string(i) + ".txt"), text);
  }
  std::string big;
  // Adds records until the text reaches 1,500,000 bytes; the modulo keeps each number below
  // 100003.
  for (int i = 0; big.size() < 1500000; ++i) big += "record " + std::to_string(i * 7919 % 100003) + ";";
  vltest::WriteFileText(root / "big.txt", big);
  vltest::WriteFileBytes(root / "noise.bin", vltest::RandomBytes(200000, 9));
}

TEST_F(Vlarc, ThreadsGiveTheSameArchiveForEveryMethod) {
  MakeFiles();
  MakeManyFiles(temp / "src");
  for (const char* method : {"store", "rle", "lzh", "lh5"}) {
    for (const bool locked : {false, true}) {
      SCOPED_TRACE(std::string(method) + (locked ? " locked" : ""));
      std::vector<std::string> options = {"-m", method, "."};
      // The locked runs put --key 77 ahead of the method, so plain and locked archives both go
      // through the same three worker counts.
      if (locked) options.insert(options.begin(), {"--key", "77"});
      auto create = [&](const std::string& threads, const std::string& archive) {
        std::vector<std::string> args = {"create", "-j", threads, archive, "-C", "src"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult created = Run(args);
        EXPECT_EQ(created.exit, 0) << created.err;
        return vltest::ReadFileBytes(temp / archive);
      };
      // One worker gives the reference bytes; two and five must reproduce them exactly, so the
      // entry order cannot depend on which worker finishes first.
      const Bytes one = create("1", "one.vla");
      EXPECT_EQ(create("2", "two.vla"), one);
      EXPECT_EQ(create("5", "five.vla"), one);
    }
  }
  // The workers' temporary files are gone.
  for (const auto& item : fs::directory_iterator(temp.Path()))
    EXPECT_EQ(item.path().extension(), item.is_directory() ? "" : ".vla") << item.path();
  // Zero workers is a usage error.
  EXPECT_EQ(Run({"create", "-j", "0", "x.vla", "-C", "src", "."}).exit, 2);
}

TEST_F(Vlarc, ThreadsTestAndExtractWithTheSameResultsAndMessages) {
  MakeFiles();
  MakeManyFiles(temp / "src");
  ASSERT_EQ(Run({"create", "-m", "lh5", "a.vla", "-C", "src", "."}).exit, 0);
  // Damage the data of several entries: a byte in the middle of every fifth entry's data.
  Bytes archive = vltest::ReadFileBytes(temp / "a.vla");
  // Walks entry by entry: data start after the header and the NameLength name bytes and run for
  // CompressedSize bytes, which leads to the next header.
  size_t at = vl::kArchiveHeaderSize;
  int index = 0;
  while (at + vl::kEntryHeaderSize <= archive.size()) {
    const vl::EntryHeader header = vl::EntryHeader::Decode(&archive[at]);
    const size_t data = at + vl::kEntryHeaderSize + static_cast<size_t>(header.NameLength);
    // index % 5 == 2 picks the third, eighth, thirteenth entry and so on; data of 4 bytes or fewer
    // are skipped, and CompressedSize 1000 flips byte 500.
    if (index++ % 5 == 2 && header.CompressedSize > 4) archive[data + header.CompressedSize / 2] ^= 0x5A;
    at = data + static_cast<size_t>(header.CompressedSize);
  }
  vltest::WriteFileBytes(temp / "bad.vla", archive);

  for (const char* name : {"a.vla", "bad.vla"}) {
    SCOPED_TRACE(name);
    // One and three workers must give the same exit status, stdout and stderr, verbose lines
    // included, so messages keep entry order.
    const RunResult one = Run({"test", "-v", "-j", "1", name});
    const RunResult three = Run({"test", "-v", "-j", "3", name});
    EXPECT_EQ(three.exit, one.exit);
    EXPECT_EQ(three.out, one.out);
    EXPECT_EQ(three.err, one.err);
  }
  // bad.vla must really fail, so the equal results above are not just two passing runs.
  EXPECT_EQ(Run({"test", "-j", "1", "bad.vla"}).exit, 1);

  // Extraction stops at the first bad entry, with the files before it in place and no others.
  auto listing = [&](const std::string& folder) {
    // Relative paths of every file and folder below folder, sorted so the walk order does not
    // matter.
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(temp / folder))
      names.push_back(fs::relative(item.path(), temp / folder).string());
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const char* name : {"a.vla", "bad.vla"}) {
    SCOPED_TRACE(name);
    const RunResult one = Run({"extract", "-j", "1", "-C", std::string("one-") + name, name});
    const RunResult three = Run({"extract", "-j", "3", "-C", std::string("three-") + name, name});
    EXPECT_EQ(three.exit, one.exit);
    EXPECT_EQ(listing(std::string("three-") + name), listing(std::string("one-") + name));
    std::string err = three.err;
    // Messages carry the output folder's name, so "three-" becomes "one-", six characters
    // replaced, before comparing.
    for (size_t p = err.find("three-"); p != std::string::npos; p = err.find("three-", p))
      err.replace(p, 6, "one-");
    EXPECT_EQ(err, one.err);
  }
  // From the undamaged archive, big.txt, over 1.5 MB, must come out whole with three workers.
  EXPECT_EQ(vltest::ReadFileBytes(temp / "three-a.vla/big.txt"), vltest::ReadFileBytes(temp / "src/big.txt"));
}

}  // namespace
