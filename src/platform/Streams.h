#pragma once
// Byte streams: a small abstract stream with file, growable-memory and read-only-bytes implementations.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vl {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Reads up to count bytes; returns the number read, 0 at the end of the stream.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  // Writes up to count bytes; returns the number written.
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Moves the position and returns the new one.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();

  // Reads exactly count bytes or raises EReadError.
  void ReadBuffer(void* buffer, int32_t count);
  // Writes all count bytes or raises EWriteError.
  void WriteBuffer(const void* buffer, int32_t count);

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
  // Bytes from the current position to the end.
  int64_t Remaining() { return Size() - Position(); }
};

// A growable stream held in memory.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(data_.size()); }

  const std::vector<uint8_t>& Bytes() const { return data_; }
  std::vector<uint8_t>& Bytes() { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t pos_ = 0;
};

// A read-only stream over bytes that somebody else holds (a resource in the program file, say).
// `owner` keeps the bytes alive for as long as the stream lives; it may be empty for static data.
class TReadOnlyStream : public TStream {
 public:
  TReadOnlyStream(const uint8_t* data, int64_t size, std::shared_ptr<const void> owner = nullptr)
      : data_(data), size_(size), owner_(std::move(owner)) {}
  explicit TReadOnlyStream(std::shared_ptr<const std::vector<uint8_t>> bytes)
      : data_(bytes->data()), size_(static_cast<int64_t>(bytes->size())), owner_(bytes) {}
  int32_t Read(void* buffer, int32_t count) override;
  // Raises EWriteError: the stream only reads.
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return size_; }
  // Another stream over the same bytes, at their start (for another thread to read).
  std::unique_ptr<TReadOnlyStream> Copy() const {
    return std::make_unique<TReadOnlyStream>(data_, size_, owner_);
  }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t pos_ = 0;
  std::shared_ptr<const void> owner_;
};

// A stream that discards what is written to it (used to verify archives without writing files).
class TNullStream : public TStream {
 public:
  int32_t Read(void*, int32_t) override { return 0; }
  int32_t Write(const void*, int32_t count) override {
    size_ += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return size_; }
  int64_t Size() override { return size_; }

 private:
  int64_t size_ = 0;
};

enum class TFileMode {
  fmOpenRead,        // an existing file, read only
  fmCreate,          // a new empty file, or an existing one cut to length 0
  fmCreateExclusive  // a new file that must not exist yet (temporary files)
};

// A file on disk. The implementation is the platform's (posix/ or win32/).
class TFileStream : public TStream {
 public:
  // Raises EFOpenError ("Cannot open file <path>") or EFCreateError ("Cannot create file <path>").
  TFileStream(const std::string& path, TFileMode mode);
  // Takes over a file the platform layer has opened already (its handle), known by path.
  TFileStream(const std::string& path, intptr_t handle) : path_(path), handle_(handle) {}
  ~TFileStream() override;
  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;

  const std::string& Path() const { return path_; }
  // Sets the file's last-write time from a local DOS date-time; false when that fails.
  bool SetDosTime(int32_t dosDateTime);
  // Gives the open file the attribute bits, as SetFileAttr does by name (on Linux from the file's
  // first bytes as they are now: write them first); false when that fails. A read-only file can
  // still be renamed, but on Windows not deleted.
  bool SetAttributes(int32_t attributes);
  // Begins flushing the file's data to the disk, so that a later SyncFolders of the file's folder
  // has them there, closed or not: on Linux the writing starts now and syncfs waits for it; where
  // SyncFolders flushes no file data (Windows) the file is flushed at once, as Sync does. False
  // when that fails (never on Linux, where the later syncfs reports what goes wrong).
  bool StartSync();
  // Flushes the file's data to the disk (before it replaces another file, say); false when that fails.
  bool Sync();
  // Sync for many files at once, at a fraction of the cost of one Sync each where the system allows
  // (Linux: one syncfs for each file system the files lie on); false when that fails.
  static bool SyncAll(const std::vector<TFileStream*>& files);
  // Takes an exclusive lock on the whole file without waiting, held until the file is closed (a
  // lock of this process's own, not shared with other programs' opens of the file); false when
  // another holder has it.
  bool TryLock();
  // Closes the file early; later operations raise.
  void Close();

 private:
  std::string path_;
  intptr_t handle_;
};

// A new file beside path (in the same folder, so it can later be renamed over path) under a name
// nobody uses: TempNameStart(path's file name) + a random tag + ".tmp". Raises EFCreateError when the
// folder takes no new file.
std::unique_ptr<TFileStream> CreateTempFileBeside(const std::string& path);

// How a temporary name made for the file name starts: "." + name, the name cut at a character so
// that a tag of nine characters and ".tmp" still fit in the 255 bytes a file name may take (a file of
// a name that long must still be writable through its temporary file).
std::string TempNameStart(const std::string& name);

}  // namespace vl
