/*
 * Checks that TCompress::CompressFiles writes archives that the reader lists and expands back into
 * the same files. A Corpus writes a fixed set of files with one DOS time stamp into a temporary
 * folder; WriteArchive compresses paths into a memory stream and can hand back the list the writer
 * reports, ListOf reads the directory back, and ExpandInto restores an archive into a folder,
 * creating subfolders. The parameterised tests run once for each built-in method. The rest cover
 * falling back to storing, per-entry methods, converting and refusing names, the file-check,
 * progress and custom-method handlers, argument checks made before any output, and the empty
 * archive.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "compress/archive/Compress.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

using vltest::Bytes;

constexpr int32_t kDate = 0x2B4F85AD;  // 15 October 2001, 16:45:26

// A small varied set of files below a folder, with a fixed time stamp.
struct Corpus {
  // std::map keeps the keys sorted, and Paths returns them in that order, which the round-trip
  // test relies on when it pairs list items with map entries.
  std::map<std::string, Bytes> files;  // native relative path -> content

  explicit Corpus(const vltest::TempDir& dir) {
    std::string text;
    // 300 repetitive lines give the methods text they can shrink.
    for (int i = 0; i < 300; ++i)
      text += "Line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog.\n";
    Bytes runs;
    // Run i holds 50 + 7i copies of byte i, so the 40 runs come to 2,000 + 7 × 780 = 7,460 bytes.
    for (int i = 0; i < 40; ++i)
      runs.insert(runs.end(), static_cast<size_t>(50 + i * 7), static_cast<uint8_t>(i));
    files["readme.txt"] = vltest::ToBytes(text);
    // Random bytes give a method input it may fail to shrink, exercising the fallback to storing.
    files["data/random.bin"] = vltest::RandomBytes(20000, 7);
    files["data/runs.bin"] = runs;
    files["data/sub/abc.txt"] = vltest::ToBytes("abc");
    files["empty.txt"] = {};
    // The subfolders must exist before the files below them can be written.
    std::filesystem::create_directories(std::filesystem::path(dir.Path()) / "data" / "sub");
    for (const auto& [name, bytes] : files) {
      vltest::WriteFileBytes(dir / name, bytes);
      // Every file gets the same time stamp, so expanded files can be checked against kDate.
      SetFileDosTime(dir / name, kDate);
    }
  }
  std::vector<std::string> Paths(const vltest::TempDir& dir) const {
    std::vector<std::string> paths;
    for (const auto& item : files) paths.push_back(dir / item.first);
    return paths;
  }
};

// The list CompressFiles returns describes what it wrote; it is moved out only when the caller
// asks for it.
Bytes WriteArchive(TCompress& c, const std::vector<std::string>& paths, const std::string& base,
                   const std::string& methodId, DirectoryList* written = nullptr) {
  TMemoryStream out;
  DirectoryList list = c.CompressFiles(out, paths, base, methodId);
  if (written != nullptr) *written = std::move(list);
  return out.Bytes();
}

DirectoryList ListOf(const Bytes& archive) {
  TCompress c;
  TMemoryStream s(archive);
  DirectoryList list;
  c.ReadArchiveDirectory(s, list);
  return list;
}

void ExpandInto(TCompress& c, const Bytes& archive, const std::string& folder) {
  c.SetTargetPath(folder);
  // MakeDirectories lets expansion create the "data" and "data/sub" folders the corpus needs.
  c.MakeDirectories = true;
  TMemoryStream s(archive);
  c.ExpandArchive(s, nullptr);
}

struct MethodCase {
  const char* id;
  uint8_t index;
};

class ArchiveWriterMethods : public ::testing::TestWithParam<MethodCase> {};

TEST_P(ArchiveWriterMethods, RoundTripsEveryFileWithExactHeaderValues) {
  const MethodCase method = GetParam();
  vltest::TempDir source;
  vltest::TempDir target;
  const Corpus corpus(source);
  TCompress c;
  DirectoryList written;
  const Bytes archive = WriteArchive(c, corpus.Paths(source), source.Path(), method.id, &written);

  ArchiveHeader header;
  // The archive header is the first kArchiveHeaderSize bytes, read through the ArchiveHeader
  // accessors.
  std::copy_n(archive.begin(), kArchiveHeaderSize, header.Bytes.begin());
  EXPECT_EQ(header.MethodID(), method.id);
  EXPECT_EQ(header.LockFlag(), 0);
  EXPECT_EQ(header.Reserved(), 0);
  EXPECT_EQ(header.ArchiveType(), caMulti);
  int64_t total = 0;
  for (const auto& item : corpus.files) total += static_cast<int64_t>(item.second.size());
  // The header's total is the sum of uncompressed sizes, not of the bytes written.
  EXPECT_EQ(header.TotalSize(), total);

  const DirectoryList list = ListOf(archive);
  ASSERT_EQ(list.size(), corpus.files.size());
  // end is where the next entry header must start: right after the archive header, then after each
  // entry's header, name and compressed data, so entries must follow one another with no gap.
  int64_t end = kArchiveHeaderSize;
  auto file = corpus.files.begin();
  for (size_t i = 0; i < list.size(); ++i, ++file) {
    const TCompressedFileInfo& info = list[i].Info;
    SCOPED_TRACE(list[i].Name);
    // Items are paired with map entries in order, so the writer must keep the order of the paths
    // it was given.
    EXPECT_EQ(list[i].Name, PathToArchiveName(std::filesystem::path(file->first).make_preferred().string()));
    EXPECT_EQ(written[i].Name, list[i].Name);
    EXPECT_EQ(written[i].Info.HeaderPosition, info.HeaderPosition);
    EXPECT_EQ(written[i].Info.Checksum, info.Checksum);
    EXPECT_EQ(info.HeaderPosition, end);
    EXPECT_EQ(info.FileDate, kDate);
    EXPECT_EQ(info.Attributes, faArchive);
    EXPECT_EQ(info.UncompressedSize, static_cast<int32_t>(file->second.size()));
    // The checksum is the byte sum of the uncompressed content, compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(info.Checksum), ByteSum(file->second.data(), file->second.size()));
    EXPECT_FALSE(info.KeyRequired);
    // An entry is written with the archive's method unless that cannot make it smaller.
    if (info.MethodIndex != method.index) {
      EXPECT_EQ(info.MethodIndex, kMethodStored);
      EXPECT_EQ(info.CompressedSize, info.UncompressedSize);
    } else {
      EXPECT_LE(info.CompressedSize, info.UncompressedSize);
    }
    end = info.HeaderPosition + kEntryHeaderSize + static_cast<int64_t>(list[i].Name.size()) +
          info.CompressedSize;
  }
  EXPECT_EQ(end, static_cast<int64_t>(archive.size()));  // the last entry ends the archive

  TCompress reader;
  // A fresh TCompress expands the archive, so nothing the writer kept can help.
  ExpandInto(reader, archive, target.Path());
  for (const auto& [name, bytes] : corpus.files) {
    EXPECT_EQ(vltest::ReadFileBytes(target / name), bytes) << name;
    EXPECT_EQ(FindFileDosTime(target / name), kDate) << name;
  }
}

// Two writers agree, and so does a second run of the first, so a TCompress carries nothing between
// calls that changes the output.
TEST_P(ArchiveWriterMethods, SameFilesGiveTheSameBytes) {
  vltest::TempDir source;
  const Corpus corpus(source);
  TCompress first;
  TCompress second;
  const Bytes a = WriteArchive(first, corpus.Paths(source), source.Path(), GetParam().id);
  const Bytes b = WriteArchive(second, corpus.Paths(source), source.Path(), GetParam().id);
  EXPECT_EQ(a, WriteArchive(first, corpus.Paths(source), source.Path(), GetParam().id));
  EXPECT_EQ(a, b);
}

TEST_P(ArchiveWriterMethods, LockedArchiveNeedsItsKey) {
  vltest::TempDir source;
  const Corpus corpus(source);
  constexpr int32_t kKey = 0x5A17C3E1;
  TCompress writer;
  writer.Key = kKey;
  const Bytes archive = WriteArchive(writer, corpus.Paths(source), source.Path(), GetParam().id);
  // The archive's lock flag is the 32-bit little-endian value at offset 17.
  EXPECT_EQ(GetInt32LE(&archive[17]), kLockScrambled);

  TCompress plainWriter;
  const Bytes plain = WriteArchive(plainWriter, corpus.Paths(source), source.Path(), GetParam().id);
  const DirectoryList list = ListOf(archive);
  const DirectoryList plainList = ListOf(plain);
  ASSERT_EQ(list.size(), plainList.size());
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].Name);
    EXPECT_TRUE(list[i].Info.KeyRequired);
    // A locked entry's checksum is the plain checksum plus the key, wrapping modulo 2^32.
    EXPECT_EQ(static_cast<uint32_t>(list[i].Info.Checksum),
              static_cast<uint32_t>(plainList[i].Info.Checksum) + static_cast<uint32_t>(kKey));
    uint8_t raw[kEntryHeaderSize];
    std::copy_n(archive.begin() + list[i].Info.HeaderPosition, kEntryHeaderSize, raw);
    EXPECT_EQ(EntryHeader::Decode(raw).LockFlag, kLockScrambled);
    // Same coding, scrambled: the data differ wherever the key byte is not zero.
    const auto data = archive.begin() + list[i].Info.HeaderPosition + kEntryHeaderSize +
                      static_cast<int64_t>(list[i].Name.size());
    const auto plainData = plain.begin() + plainList[i].Info.HeaderPosition + kEntryHeaderSize +
                           static_cast<int64_t>(plainList[i].Name.size());
    // Scrambling keeps the compressed size, so both archives' data can be compared byte for byte.
    ASSERT_EQ(list[i].Info.CompressedSize, plainList[i].Info.CompressedSize);
    for (int32_t k = 0; k < list[i].Info.CompressedSize; ++k) {
      // Data byte k differs from the plain byte by an XOR with key byte k mod 4, low byte first:
      // with 0x5A17C3E1, bytes 0 to 3 take 0xE1, 0xC3, 0x17 and 0x5A.
      ASSERT_EQ(data[k] ^ plainData[k], static_cast<uint8_t>(static_cast<uint32_t>(kKey) >> (8 * (k % 4))));
    }
  }

  vltest::TempDir target;
  TCompress withKey;
  withKey.Key = kKey;
  ExpandInto(withKey, archive, target.Path());
  for (const auto& [name, bytes] : corpus.files)
    EXPECT_EQ(vltest::ReadFileBytes(target / name), bytes) << name;

  vltest::TempDir refused;
  TCompress withoutKey;
  // A missing key and a key off by one both raise EInvalidKey.
  EXPECT_THROW(ExpandInto(withoutKey, archive, refused.Path()), EInvalidKey);
  TCompress wrongKey;
  wrongKey.Key = kKey + 1;
  EXPECT_THROW(ExpandInto(wrongKey, archive, refused.Path()), EInvalidKey);
  for (const auto& item : std::filesystem::recursive_directory_iterator(refused.Path())) {
    EXPECT_FALSE(item.is_regular_file()) << item.path();  // folders may have been made, files not
  }
}

// The last argument names each instantiation after its method identifier.
INSTANTIATE_TEST_SUITE_P(AllMethods, ArchiveWriterMethods,
                         ::testing::Values(MethodCase{"NON", kMethodStored}, MethodCase{"RLE", kMethodRle},
                                           MethodCase{"LZH", kMethodLzh}, MethodCase{"LH5", kMethodLh5}),
                         [](const auto& param) { return std::string(param.param.id); });

using ArchiveWriter = vltest::TempDirTest;

TEST_F(ArchiveWriter, StoresWhatTheMethodCannotShrinkOverItsPartialOutput) {
  // A reserve leaves the stored method itself no room, so every entry falls back after the method
  // has already written (and flushed) part of its output: within the writer's buffer, and beyond it
  // (its header then lies in what has gone to the destination already).
  for (const size_t size : {size_t{3 * 8192 + 100}, size_t{200000}}) {
    SCOPED_TRACE(size);
    const Bytes big = vltest::RandomBytes(size, 3);
    vltest::WriteFileBytes(temp / "big.bin", big);
    vltest::WriteFileText(temp / "next.txt", "next");
    TCompress c;
    c.CompressReserve = 1;
    DirectoryList written;
    const Bytes archive =
        WriteArchive(c, {temp / "big.bin", temp / "next.txt"}, temp.Path(), "NON", &written);
    // 21 archive header bytes, then 25 + 7 for the entry header and "big.bin", the data stored
    // unchanged, then 25 + 8 + 4 for "next.txt" and its content.
    EXPECT_EQ(archive.size(), 21u + 25 + 7 + big.size() + 25 + 8 + 4);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].Info.CompressedSize, static_cast<int32_t>(big.size()));
    // The stored data begin at offset 21 + 25 + 7 = 53.
    EXPECT_TRUE(std::equal(big.begin(), big.end(), archive.begin() + 21 + 25 + 7));

    vltest::TempDir target;
    TCompress reader;
    ExpandInto(reader, archive, target.Path());
    EXPECT_EQ(vltest::ReadFileBytes(target / "big.bin"), big);
    EXPECT_EQ(vltest::ReadFileText(target / "next.txt"), "next");
  }
}

TEST_F(ArchiveWriter, PerEntryMethodsAndTheArchiveMethod) {
  vltest::WriteFileText(temp / "a.txt", std::string(5000, 'a'));
  vltest::WriteFileText(temp / "b.txt", std::string(5000, 'b'));
  TCompress c;
  TMemoryStream out;
  // Each item gives the source path, the archive name and an optional method; std::nullopt takes
  // the archive's method, RLE here.
  const DirectoryList written = c.CompressFiles(
      out, {{temp / "a.txt", "a.txt", std::nullopt}, {temp / "b.txt", "b.txt", kMethodStored}}, "RLE");
  // Bytes 5 to 7 of the archive hold the archive's method identifier.
  EXPECT_EQ(std::string(out.Bytes().begin() + 5, out.Bytes().begin() + 8), "RLE");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].Info.MethodIndex, kMethodRle);
  EXPECT_EQ(written[1].Info.MethodIndex, kMethodStored);
}

TEST_F(ArchiveWriter, NamesAreRelativeWithBackslashesInWindows1252) {
#ifdef _WIN32
  // Windows paths are Windows-1252 already (ANSI), and "/" separates folders as "\\" does.
  std::filesystem::create_directories(std::filesystem::path(temp.Path()) / "sub");
  const std::string file = temp / "sub/x y.txt";
  vltest::WriteFileText(file, "x");
  TCompress c;
  // The base folder is cut off, with or without a trailing separator, and separators become
  // backslashes.
  EXPECT_EQ(c.ArchiveNameOf(file, temp.Path()), "sub\\x y.txt");
  EXPECT_EQ(c.ArchiveNameOf(file, temp.Path() + "\\"), "sub\\x y.txt");
  // A "." segment and doubled separators drop out of the name.
  EXPECT_EQ(c.ArchiveNameOf(temp.Path() + "\\.\\sub//x", temp.Path()), "sub\\x");
  // An empty base keeps the relative path whole.
  EXPECT_EQ(c.ArchiveNameOf("dir/file", ""), "dir\\file");
  vltest::TempDir target;
  const Bytes archive = WriteArchive(c, {file}, temp.Path(), "NON");
  TCompress reader;
  ExpandInto(reader, archive, target.Path());
  EXPECT_EQ(vltest::ReadFileText(target / "sub/x y.txt"), "x");
#else
  const std::string folder = temp / "Caf\xC3\xA9";  // "Café"
  std::filesystem::create_directories(std::filesystem::path(folder) / "sub");
  const std::string file = folder + "/sub/na\xC3\xAFve \xE2\x82\xAC.txt";  // "naïve €.txt"
  vltest::WriteFileText(file, "x");
  TCompress c;
  // Elsewhere the UTF-8 path becomes single Windows-1252 bytes, with "/" turned into a backslash.
  EXPECT_EQ(c.ArchiveNameOf(file, temp.Path()), "Caf\xE9\\sub\\na\xEFve \x80.txt");
  EXPECT_EQ(c.ArchiveNameOf(file, temp.Path() + "/"), "Caf\xE9\\sub\\na\xEFve \x80.txt");
  EXPECT_EQ(c.ArchiveNameOf(temp.Path() + "/./Caf\xC3\xA9//sub/x", temp.Path()), "Caf\xE9\\sub\\x");
  EXPECT_EQ(c.ArchiveNameOf("dir/file", ""), "dir\\file");

  // The name survives the trip back into a UTF-8 path.
  vltest::TempDir target;
  const Bytes archive = WriteArchive(c, {file}, temp.Path(), "NON");
  TCompress reader;
  ExpandInto(reader, archive, target.Path());
  // Expansion turns the Windows-1252 name back into the UTF-8 path.
  EXPECT_EQ(vltest::ReadFileText(target.Path() + "/Caf\xC3\xA9/sub/na\xC3\xAFve \xE2\x82\xAC.txt"), "x");
#endif
}

TEST_F(ArchiveWriter, RefusesNamesThatCannotBeArchivedOrExpanded) {
  TCompress c;
  EXPECT_THROW(c.ArchiveNameOf("/elsewhere/file", temp.Path()), Exception);     // not below the base
  EXPECT_THROW(c.ArchiveNameOf(temp.Path(), temp.Path()), Exception);           // no name left
  EXPECT_THROW(c.ArchiveNameOf(temp / "a/../../b", temp.Path()), EUnsafePath);  // would leave the target
  EXPECT_THROW(c.ArchiveNameOf("/etc/passwd", ""), EUnsafePath);                // a complete path
#ifndef _WIN32
  EXPECT_THROW(c.ArchiveNameOf(temp / "\xE4\xB8\xAD.txt", temp.Path()), Exception);  // not in Windows-1252
#endif
  // A name of 40,000 characters is refused.
  EXPECT_THROW(c.ArchiveNameOf(temp / std::string(40000, 'n'), temp.Path()), Exception);
  c.AllowAbsolutePaths = true;
  // With AllowAbsolutePaths the complete path is kept, its root becoming a leading backslash.
  EXPECT_EQ(c.ArchiveNameOf("/etc/passwd", ""), "\\etc\\passwd");
}

TEST_F(ArchiveWriter, AttributesAndTimeComeFromTheFile) {
  vltest::WriteFileText(temp / "ro.txt", "read only");
  // Read-only plus archive attributes and a chosen DOS time must reappear unchanged in the entry.
  ASSERT_TRUE(SetFileAttr(temp / "ro.txt", faReadOnly | faArchive));
  ASSERT_TRUE(SetFileDosTime(temp / "ro.txt", 0x4A2A6000));  // 10 January 2017, 12:00:00
  TCompress c;
  DirectoryList written;
  WriteArchive(c, {temp / "ro.txt"}, temp.Path(), "NON", &written);
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].Info.Attributes, faReadOnly | faArchive);
  EXPECT_EQ(written[0].Info.FileDate, 0x4A2A6000);
}

TEST_F(ArchiveWriter, CheckFileHandlerSkipsRedirectsAndStops) {
  for (const char* name : {"1", "2", "3", "4"})
    vltest::WriteFileText(temp / name, std::string("content ") + name);
  vltest::WriteFileText(temp / "other", "other content");
  TCompress c;
  std::vector<std::string> asked;
  // The handler may edit path: clearing it skips the file, a new path takes content from another
  // file under the original name, and "*" stops the run.
  c.OnCheckFile = [&](std::string& path, TCProcessMode mode) {
    EXPECT_EQ(mode, TCProcessMode::cmCompress);
    asked.push_back(ExtractFileName(path));
    if (asked.back() == "1") path.clear();
    if (asked.back() == "2") path = temp / "other";
    if (asked.back() == "4") path = "*";
  };
  DirectoryList written;
  const Bytes archive =
      WriteArchive(c, {temp / "1", temp / "2", temp / "3", temp / "4"}, temp.Path(), "NON", &written);
  // All four files reach the handler, though "4" is then not written.
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "2", "3", "4"}));
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0].Name, "2");
  // "other content" is 13 bytes and "content 3" is 9; the total at offset 8 counts only these.
  EXPECT_EQ(GetInt32LE(&archive[8]), 13 + 9);  // the total counts only what was written

  vltest::TempDir target;
  TCompress reader;
  ExpandInto(reader, archive, target.Path());
  EXPECT_EQ(vltest::ReadFileText(target / "2"), "other content");
  EXPECT_EQ(vltest::ReadFileText(target / "3"), "content 3");
  // Only "2" and "3" come out of the archive.
  EXPECT_EQ(ListDirectory(target.Path()), (std::vector<std::string>{"2", "3"}));
}

TEST_F(ArchiveWriter, ProgressIsReportedAndARefusalCancels) {
  vltest::WriteFileBytes(temp / "f.bin", vltest::RandomBytes(20000, 1));
  TCompress c;
  std::vector<int32_t> reports;
  // The handler gets the percentage by reference, so it can also change it.
  c.OnShowProgress = [&](int32_t& percentage) { reports.push_back(percentage); };
  WriteArchive(c, {temp / "f.bin"}, temp.Path(), "NON");
  // For 20,000 bytes: a report at the start, then at 8,192 and 16,384 bytes, truncated to 40 and
  // 81 per cent, then 100 twice.
  EXPECT_EQ(reports, (std::vector<int32_t>{0, 40, 81, 100, 100}));
  // A file read in larger pieces than the run asks for: still one report for each 8,192 bytes.
  vltest::WriteFileBytes(temp / "f.bin", vltest::RandomBytes(200000, 2));
  reports.clear();
  WriteArchive(c, {temp / "f.bin"}, temp.Path(), "NON");
  std::vector<int32_t> expected = {0};
  // done / 2000 equals done × 100 / 200,000, the truncated percentage after each 8,192 bytes.
  for (int32_t done = 8192; done < 200000; done += 8192) expected.push_back(done / 2000);
  expected.insert(expected.end(), {100, 100});
  EXPECT_EQ(reports, expected);

  c.OnShowProgress = [&](int32_t& percentage) {
    // Writing -1 back into the percentage cancels the run with ECompressCancelled.
    if (percentage == 40) percentage = -1;
  };
  EXPECT_THROW(WriteArchive(c, {temp / "f.bin"}, temp.Path(), "NON"), ECompressCancelled);
}

TEST_F(ArchiveWriter, CustomMethodGoesThroughTheApplicationsHandlers) {
  vltest::WriteFileText(temp / "c.txt", "custom data");
  // A trivial custom coder: every byte plus one, and a checksum of its own.
  auto onCompress = [](TStream& dest, TStream& source, std::string& id, int32_t& size, int32_t& checksum) {
    EXPECT_EQ(id, "XYZ");
    Bytes bytes(static_cast<size_t>(source.Size()));
    source.ReadBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    for (auto& b : bytes) ++b;
    dest.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    size = static_cast<int32_t>(bytes.size());
    checksum = 4242;
  };
  // The expand handler gets the coded size, must restore the original bytes and report the same
  // checksum.
  auto onExpand = [](TStream& dest, TStream& source, int32_t sourceSize, int32_t, const std::string&,
                     int32_t& checksum) {
    Bytes bytes(static_cast<size_t>(sourceSize));
    source.ReadBuffer(bytes.data(), sourceSize);
    for (auto& b : bytes) --b;
    dest.WriteBuffer(bytes.data(), sourceSize);
    checksum = 4242;
  };
  auto recognize = [](const std::string& id, bool& recognized) { recognized = id == "XYZ"; };

  // Key 0 leaves the archive unlocked; key 77 locks it.
  for (const int32_t key : {0, 77}) {
    SCOPED_TRACE(key);
    TCompress c;
    c.Key = key;
    c.OnRecognize = recognize;
    // Recognising the identifier is not enough to compress: without OnCompress the run fails with
    // EUnsupportedMethod.
    EXPECT_THROW(WriteArchive(c, {temp / "c.txt"}, temp.Path(), "XYZ"), EUnsupportedMethod);  // no handler
    c.OnCompress = onCompress;
    DirectoryList written;
    const Bytes archive = WriteArchive(c, {temp / "c.txt"}, temp.Path(), "XYZ", &written);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].Info.MethodIndex, kMethodCustom);
    // The stored checksum is the handler's 4242 plus the key.
    EXPECT_EQ(written[0].Info.Checksum, 4242 + key);
    uint8_t raw[kEntryHeaderSize];
    // The first entry header follows the archive header directly.
    std::copy_n(archive.begin() + kArchiveHeaderSize, kEntryHeaderSize, raw);
    EXPECT_EQ(EntryHeader::Decode(raw).LockFlag, key > 0 ? kLockKeyed : kLockNone);  // keyed, not scrambled

    vltest::TempDir target;
    TCompress reader;
    reader.Key = key;
    reader.OnRecognize = recognize;
    reader.OnExpand = onExpand;
    // The reader needs the same key, the recognition handler and an expand handler.
    ExpandInto(reader, archive, target.Path());
    EXPECT_EQ(vltest::ReadFileText(target / "c.txt"), "custom data");
  }
}

TEST_F(ArchiveWriter, RefusesBadArgumentsBeforeWritingAnything) {
  vltest::WriteFileText(temp / "f", "f");
  // Sparse files: sizes beyond what an entry or an archive holds, without the disk space.
  for (const auto& [name, size] : {std::pair{"huge", 1ll << 31}, {"big1", 1ll << 30}, {"big2", 1ll << 30}}) {
    vltest::WriteFileText(temp / name, "");
    std::filesystem::resize_file(temp / name, static_cast<uintmax_t>(size));
  }
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string method;
    int32_t key;
  };
  // Where the valid "f" comes before the offending file it is still not written, so the whole
  // argument list is checked first.
  const Case cases[] = {
      {.what = "file over 2 GiB - 1", .files = {temp / "f", temp / "huge"}, .method = "NON", .key = 0},
      {.what = "total over 2 GiB - 1", .files = {temp / "big1", temp / "big2"}, .method = "NON", .key = 0},
      {.what = "unknown method", .files = {temp / "f"}, .method = "lh5", .key = 0},
      {.what = "short identifier", .files = {temp / "f"}, .method = "LH", .key = 0},
      {.what = "custom without handler", .files = {temp / "f"}, .method = "CUS", .key = 0},
      {.what = "negative key", .files = {temp / "f"}, .method = "NON", .key = -5},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TCompress c;
    c.Key = test.key;
    TMemoryStream out;
    EXPECT_THROW(c.CompressFiles(out, test.files, temp.Path(), test.method), Exception);
    // Nothing may have reached the stream before the refusal.
    EXPECT_EQ(out.Size(), 0);
  }
  TCompress c;
  TMemoryStream out;
  // An oversized file raises EFileTooLarge in particular.
  EXPECT_THROW(c.CompressFiles(out, {temp / "f", temp / "huge"}, temp.Path(), "NON"), EFileTooLarge);
}

TEST_F(ArchiveWriter, EmptyListGivesAValidEmptyArchive) {
  TCompress c;
  // Only the 21-byte archive header is written, with a total of 0.
  const Bytes archive = WriteArchive(c, {}, temp.Path(), "LH5");
  ASSERT_EQ(archive.size(), 21u);
  EXPECT_EQ(GetInt32LE(&archive[8]), 0);
  EXPECT_TRUE(ListOf(archive).empty());
}

}  // namespace
}  // namespace vl
