/*
 * Tests the stream classes: memory streams reading, writing and seeking, read-only streams
 * refusing writes with EWriteError, and file streams truncating on create. The tests keep Read,
 * which returns a short or zero count at the end, apart from ReadBuffer, which raises when it
 * cannot fill the buffer. Each failure to open or create a file is checked against its own
 * exception class.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

namespace vl {
namespace {

TEST(Streams, MemoryStreamReadsWritesAndSeeks) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Size(), 5);
  s.SetPosition(1);
  char buf[8] = {};
  // From position 1 only 4 of the 5 bytes remain, so Read returns 4 rather than failing, and the
  // next Read returns 0.
  EXPECT_EQ(s.Read(buf, 8), 4);
  EXPECT_STREQ(buf, "ello");
  EXPECT_EQ(s.Read(buf, 8), 0);
  s.Seek(10, TSeekOrigin::soBeginning);  // past the end: reads give nothing
  EXPECT_EQ(s.Read(buf, 1), 0);
  // ReadBuffer, unlike Read, raises EReadError when it cannot fill the buffer.
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
}

TEST(Streams, ReadOnlyStreamRefusesWrites) {
  const uint8_t data[] = {1, 2, 3};
  TReadOnlyStream s(data, 3);
  uint8_t out[3];
  s.ReadBuffer(out, 3);
  EXPECT_EQ(out[2], 3);
  EXPECT_THROW(s.WriteBuffer(data, 1), EWriteError);
}

class FileStreamTest : public vltest::TempDirTest {};

TEST_F(FileStreamTest, CreateTruncatesAndOpenReadFindsTheBytes) {
  const std::string path = temp / "f.bin";
  vltest::WriteFileText(path, "old content that is long");
  {
    // The writer is scoped so that its stream is gone before the file is opened for reading.
    TFileStream out(path, TFileMode::fmCreate);
    out.WriteBuffer("new", 3);
  }
  TFileStream in(path, TFileMode::fmOpenRead);
  EXPECT_EQ(in.Size(), 3);
  EXPECT_EQ(vltest::ReadFileText(path), "new");
}

TEST_F(FileStreamTest, FailuresRaiseTheirOwnClasses) {
  EXPECT_THROW(TFileStream(temp / "missing", TFileMode::fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(temp.Path(), TFileMode::fmOpenRead), EFOpenError);  // a folder
  EXPECT_THROW(TFileStream(temp / "no/such/folder/f", TFileMode::fmCreate), EFCreateError);
  vltest::WriteFileText(temp / "exists", "x");
  // fmCreateExclusive refuses a name that already exists, where fmCreate truncates it.
  EXPECT_THROW(TFileStream(temp / "exists", TFileMode::fmCreateExclusive), EFCreateError);
}

}  // namespace
}  // namespace vl
