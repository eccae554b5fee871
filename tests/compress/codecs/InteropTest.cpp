// Interoperability with the LHA tools: our LH5 streams are -lh5- members and our LZH streams -lh1-
// members that lhasa extracts byte-exact; -lh5- members made by jlha expand with our LH5 expander.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "compress/archive/Compress.h"
#include "compress/codecs/CodecTestSupport.h"
#include "support/LhaContainer.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::Bytes;

// Asks the shell whether the tool is on the path, since `command -v` exits with 0 only when it
// finds it. On Windows it always answers no, so both tests skip there.
bool HaveTool(const std::string& tool) {
#ifdef _WIN32
  (void)tool;
  return false;
#else
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// On POSIX this returns the child's exit code, or -1 when the shell did not exit normally (for
// example, it was killed by a signal). On Windows it passes back the raw value from std::system.
int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
#ifdef _WIN32
  return status;
#else
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// Single quotes keep a path with spaces as one shell word.
std::string Quote(const std::string& text) {
  return "'" + text + "'";
}  // paths of TempDir carry no quote

// A few megabytes of text, binary tables and random blocks in turn.
Bytes MixedBytes(size_t size) {
  Bytes bytes;
  uint32_t seed = 1;
  // Text and runs use fixed seeds, so every round repeats them, while the random block changes.
  // This gives long matches far apart. Each round adds 120,000 bytes, so 3 MiB (3,145,728) takes
  // 27 rounds (3,240,000 bytes) before the resize trims the end.
  while (bytes.size() < size) {
    const Bytes text = vltest::TextLike(70000, 1);
    const Bytes runs = vltest::RunBytes(30000, 2);
    const Bytes random = vltest::RandomBytes(20000, seed++);
    for (const Bytes* part : {&text, &runs, &random}) bytes.insert(bytes.end(), part->begin(), part->end());
  }
  bytes.resize(size);
  return bytes;
}

struct Input {
  const char* name;
  Bytes bytes;
};

// The sizes run from zero bytes up to 3 MiB, so each method is checked on empty, tiny,
// single-block and many-block streams.
std::vector<Input> Inputs() {
  return {{"empty", {}},
          {"one", vltest::ToBytes("A")},
          {"abc", vltest::ToBytes("abc")},
          {"text", vltest::TextLike(200000, 3)},
          {"runs", vltest::RunBytes(60000, 4)},
          {"random", vltest::RandomBytes(100000, 99)},
          {"mixed", MixedBytes(3 << 20)}};
}

// The method's coded stream of the bytes; the budget is raised so that growing data still codes.
Bytes Compress(const Bytes& input, uint8_t method) {
  TCompress c;
  c.CompressReserve = -static_cast<int32_t>(input.size() + 65536);
  TReadOnlyStream source(input.data(), static_cast<int64_t>(input.size()));
  TMemoryStream coded;
  c.RunCodec(
      coded, source,
      {.SourceSize = static_cast<int32_t>(input.size()), .Method = method, .Direction = Direction::Compress});
  return coded.Bytes();
}

class Interop : public vltest::TempDirTest {};

TEST_F(Interop, LhasaExtractsOurLh5AndLzhStreams) {
  if (!HaveTool("lhasa")) {
    GTEST_SKIP() << "\n\n*** lhasa IS NOT INSTALLED: the LHA interoperability of our LH5 and LZH streams "
                    "is NOT checked (apt-get install lhasa) ***\n";
  }
  struct Method {
    const char* lha;
    uint8_t index;
  };
  // Each pair gives the method name written in the archive header and the engine's method index
  // that produces its stream.
  for (const Method method : {Method{"-lh5-", kMethodLh5}, Method{"-lh1-", kMethodLzh}}) {
    for (const Input& input : Inputs()) {
      SCOPED_TRACE(std::string(method.lha) + " " + input.name);
      const Bytes coded = Compress(input.bytes, method.index);
      // Each input and method gets its own archive and output folder, so no run reads or
      // overwrites another's files.
      const std::string archive = temp / (std::string(input.name) + method.lha + ".lzh");
      vltest::WriteFileBytes(archive, vltest::MakeLhaArchive(method.lha, coded, input.bytes, "data.bin"));
      const std::string out = temp / (std::string(input.name) + method.lha);
      std::filesystem::create_directories(out);
      // Output and errors go to a log file, which is printed if the exit code or the extracted
      // file is wrong.
      const int exit =
          RunShell("lhasa xqw=" + Quote(out) + " " + Quote(archive) + " >" + Quote(out + ".log") + " 2>&1");
      EXPECT_EQ(exit, 0) << vltest::ReadFileText(out + ".log");
      // This is an ASSERT because reading a missing file below would fail on its own.
      ASSERT_TRUE(std::filesystem::exists(out + "/data.bin")) << vltest::ReadFileText(out + ".log");
      const Bytes extracted = vltest::ReadFileBytes(out + "/data.bin");
      // The sizes are compared first so that a mismatch reports two numbers. Comparing with ==
      // inside EXPECT_TRUE avoids printing megabytes of bytes.
      ASSERT_EQ(extracted.size(), input.bytes.size());
      EXPECT_TRUE(extracted == input.bytes);
    }
  }
}

TEST_F(Interop, OurExpanderReadsLh5MembersMadeByJlha) {
  if (!HaveTool("jlha")) {
    GTEST_SKIP() << "\n\n*** jlha IS NOT INSTALLED: our LH5 expander is NOT checked against a peer's "
                    "-lh5- data (apt-get install jlha-utils) ***\n";
  }
  for (const Input& input : Inputs()) {
    if (input.bytes.size() < 1000 || std::string(input.name) == "random") continue;  // jlha stores those
    SCOPED_TRACE(input.name);
    const std::string folder = temp / input.name;
    std::filesystem::create_directories(folder);
    vltest::WriteFileBytes(folder + "/data.bin", input.bytes);
    // The command runs inside the folder so the member is stored under the bare name data.bin.
    const int exit = RunShell("cd " + Quote(folder) + " && jlha co5q peer.lzh data.bin >jlha.log 2>&1");
    ASSERT_EQ(exit, 0) << vltest::ReadFileText(folder + "/jlha.log");
    const auto member = vltest::ReadFirstLhaMember(vltest::ReadFileBytes(folder + "/peer.lzh"));
    ASSERT_TRUE(member.has_value());
    // Every input that gets this far must come back as a -lh5- member, or the expander below would
    // be tested on a different method.
    ASSERT_EQ(member->method, "-lh5-");
    ASSERT_EQ(member->originalSize, input.bytes.size());
    // A matching CRC shows that the member's header and coded bytes were sliced out correctly
    // before they reach our expander.
    EXPECT_EQ(member->crc, vltest::LhaCrc16(input.bytes));  // the container was read right

    TCompress c;
    TReadOnlyStream source(member->coded.data(), static_cast<int64_t>(member->coded.size()));
    TMemoryStream expanded;
    // No Direction is given, so the run expands; DestSize is taken from the known input size
    // rather than from the member.
    const CodecResult run = c.RunCodec(expanded, source,
                                       {.SourceSize = static_cast<int32_t>(member->coded.size()),
                                        .DestSize = static_cast<int32_t>(input.bytes.size()),
                                        .Method = kMethodLh5});
    ASSERT_EQ(expanded.Bytes().size(), input.bytes.size());
    EXPECT_TRUE(expanded.Bytes() == input.bytes);
    // The checksum the run reports must equal the byte sum of the original data.
    EXPECT_EQ(run.Checksum, ByteSum(input.bytes.data(), input.bytes.size()));
  }
}

}  // namespace
}  // namespace vl
