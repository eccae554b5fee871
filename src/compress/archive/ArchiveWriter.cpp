// Writing archives: the archive header, then per file its entry header, name and coded data.
//
// With one thread each entry is coded straight into the destination behind a provisional header,
// which is rewritten once the coded size and the checksum are known. With more, worker threads code
// the entries ahead into buffers of their own (memory, and a temporary file beside the archive for
// the part of an entry beyond its share of memory), and the calling thread writes them in archive
// order with their final headers: the same bytes as with one thread. Either way the destination is
// written through a buffer (ArchiveOutput), so that small entries cost no system call of their own.
// The archive header is rewritten last with the total size. Until then it says total size 0, so an
// archive cut short by a failure expands no file with data (only the empty files before the first of
// them).

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>

#include "compress/archive/Compress.h"
#include "compress/archive/WorkerPool.h"
#include "platform/Platform.h"
#include "qvlib/Paths.h"

namespace vl {

namespace {

constexpr int64_t kLargestSize = INT32_MAX;  // sizes and positions in an archive are signed 32-bit

// The attribute bits an entry carries; the folder bit never applies to a file.
constexpr int32_t kEntryAttributeMask = faReadOnly | faHidden | faSysFile | faArchive;

// A file whose time cannot be read gets the first DOS date, 1 January 1980 00:00:00.
constexpr int32_t kEarliestDosDateTime = 0x00210000;

Exception NameTooLong(const std::string& path) {
  return Exception("The name of " + path + " is too long for an archive");
}
EFileTooLarge FileTooLarge(const std::string& path) {
  return EFileTooLarge("The file " + path +
                       " is larger than 2147483647 bytes, the most an archive entry holds");
}
EFileTooLarge FilesTooLarge() {
  return EFileTooLarge("The files add up to more than 2147483647 bytes, the most an archive holds");
}

void SeekExactly(TStream& stream, int64_t position) {
  stream.SetPosition(position);
  if (stream.Position() != position) {
    throw Exception("The archive's destination cannot seek back to rewrite a header");
  }
}

// The archive's destination, written through a buffer from its position at the start: headers, names
// and data go out in writes of up to kBufferSize, and a header rewritten while it is still in the
// buffer costs no seek.
class ArchiveOutput {
 public:
  static constexpr size_t kBufferSize = 1 << 16;

  explicit ArchiveOutput(TStream& dest) : dest_(dest), start_(dest.Position()) {
    buffer_.reserve(kBufferSize);
  }

  // Where the next byte goes.
  int64_t Position() const { return start_ + static_cast<int64_t>(buffer_.size()); }

  void Write(const void* bytes, size_t count) {
    if (buffer_.size() + count > kBufferSize) {
      Flush();
      if (count >= kBufferSize) {
        dest_.WriteBuffer(bytes, static_cast<int32_t>(count));
        start_ += static_cast<int64_t>(count);
        return;
      }
    }
    const auto* first = static_cast<const uint8_t*>(bytes);
    buffer_.insert(buffer_.end(), first, first + count);
  }

  // Rewrites count bytes at position, which lie before Position(); the position stays.
  void Rewrite(int64_t position, const void* bytes, size_t count) {
    if (position >= start_) {
      std::memcpy(buffer_.data() + (position - start_), bytes, count);
      return;
    }
    Flush();
    SeekExactly(dest_, position);
    dest_.WriteBuffer(bytes, static_cast<int32_t>(count));
    SeekExactly(dest_, start_);
  }

  // Goes back to position (before Position()): what follows is written from there, over what was.
  void RewindTo(int64_t position) {
    if (position >= start_) {
      buffer_.resize(static_cast<size_t>(position - start_));
      return;
    }
    Flush();
    SeekExactly(dest_, position);
    start_ = position;
  }

  // Writes what the buffer holds; the destination is then at Position().
  void Flush() {
    if (buffer_.empty()) return;
    dest_.WriteBuffer(buffer_.data(), static_cast<int32_t>(buffer_.size()));
    start_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
  }

  // After somebody else wrote to the destination (the buffer flushed before): go on from where it is.
  void Resume() { start_ = dest_.Position(); }

 private:
  TStream& dest_;
  int64_t start_;  // the destination's position, where the buffer's first byte goes
  std::vector<uint8_t> buffer_;
};

// A coding run's sink that writes to the archive's output.
class OutputSink : public CodecSink {
 public:
  explicit OutputSink(ArchiveOutput& out) : out_(out) {}
  void Write(const uint8_t* bytes, int32_t count) override { out_.Write(bytes, static_cast<size_t>(count)); }

 private:
  ArchiveOutput& out_;
};

// The header of an entry as far as it is known before its data are coded: the name's length, the
// file's date and attributes, its size and method.
EntryHeader HeaderBeforeCoding(const std::string& path, const std::string& name, int64_t size,
                               uint8_t method) {
  EntryHeader entry;
  entry.NameLength = static_cast<int16_t>(name.size());
  entry.FileDate = FindFileDosTime(path).value_or(kEarliestDosDateTime);
  const int32_t attributes = GetFileAttr(path);
  entry.Attributes = static_cast<int16_t>(attributes == -1 ? faArchive : attributes & kEntryAttributeMask);
  entry.UncompressedSize = static_cast<int32_t>(size);
  entry.MethodIndex = method;
  return entry;
}

// An entry's file as a coding run reads it: kChunk bytes at a time from the file, never past the
// entry's size, while the run asks for 8 KiB at a time. (The chunk being a multiple of that, the run
// gets the same stretches as from the file itself, and so makes the same progress reports.)
class FileEntrySource : public CodecSource {
 public:
  static constexpr int32_t kChunk = 8 * kCodecBufferSize;

  FileEntrySource(TStream& file, int64_t size) : file_(file), size_(size), left_(size), chunk_(kChunk) {}

  int32_t Read(uint8_t* buffer, int32_t count) override {
    if (next_ == end_) {
      const auto want = static_cast<int32_t>(std::min<int64_t>(left_, kChunk));
      const int32_t n = want > 0 ? file_.Read(chunk_.data(), want) : 0;
      if (n <= 0) return 0;
      left_ -= n;
      next_ = 0;
      end_ = n;
    }
    const int32_t n = std::min(count, end_ - next_);
    std::memcpy(buffer, chunk_.data() + next_, static_cast<size_t>(n));
    next_ += n;
    return n;
  }

  // Reads again from the start of the file.
  void Restart() {
    file_.SetPosition(0);
    left_ = size_;
    next_ = end_ = 0;
  }

 private:
  TStream& file_;
  int64_t size_;
  int64_t left_;  // bytes of the entry not yet read from the file
  std::vector<uint8_t> chunk_;
  int32_t next_ = 0;
  int32_t end_ = 0;
};

// Codes source (a file of entry.UncompressedSize bytes at its start) with entry's method into sink and
// completes entry: its method (stored when the method cannot make the bytes smaller: rewind then
// brings the sink back to the start of the entry's data), coded size, lock flag and checksum. Raises
// ECompressCancelled when *cancelled is set after the coding run.
void CodeFileEntry(TCompThreadSafety& engine, TFileStream& source, CodecSink& sink, EntryHeader& entry,
                   const CodecSettings& settings, const CodecSettings& storedSettings, int32_t key,
                   const std::function<void()>& rewind, const bool* cancelled) {
  FileEntrySource input(source, entry.UncompressedSize);
  CodecResult result;
  try {
    result = RunCoder(
        engine, sink, input,
        {.SourceSize = entry.UncompressedSize, .Method = entry.MethodIndex, .Direction = Direction::Compress},
        settings);
  } catch (const EUnableToCompress&) {
    // The method cannot make these bytes smaller: store them, over what the method wrote.
    input.Restart();
    rewind();
    entry.MethodIndex = kMethodStored;
    result = RunCoder(
        engine, sink, input,
        {.SourceSize = entry.UncompressedSize, .Method = kMethodStored, .Direction = Direction::Compress},
        storedSettings);
  }
  entry.CompressedSize = result.TargetCount;
  if (cancelled != nullptr && *cancelled) throw ECompressCancelled(kCompressCancelledMessage);
  if (source.Position() != entry.UncompressedSize)
    throw Exception("The file " + source.Path() + " changed while it was being archived");
  entry.LockFlag = key > 0 ? kLockScrambled : kLockNone;
  entry.Checksum = static_cast<int32_t>(result.Checksum + (key > 0 ? static_cast<uint32_t>(key) : 0u));
}

// Where a worker codes an entry: memory up to a limit, the rest in a temporary file beside the archive
// (when the archive is a file; otherwise all in memory).
class SpillSink : public CodecSink {
 public:
  // The memory is taken at once: the entry's coded bytes never outgrow its file.
  SpillSink(std::string beside, size_t memoryLimit) : beside_(std::move(beside)), memoryLimit_(memoryLimit) {
    memory_.reserve(memoryLimit);
  }
  ~SpillSink() override { Discard(); }
  SpillSink(const SpillSink&) = delete;
  SpillSink& operator=(const SpillSink&) = delete;

  void Write(const uint8_t* bytes, int32_t count) override {
    if (count <= 0) return;
    if (!file_ && !beside_.empty() && memory_.size() + static_cast<size_t>(count) > memoryLimit_) {
      file_ = CreateTempFileBeside(beside_);
      filePath_ = file_->Path();
    }
    if (file_) {
      file_->WriteBuffer(bytes, count);
    } else {
      memory_.insert(memory_.end(), bytes, bytes + count);
    }
    size_ += count;
  }

  // Starts over: what comes next is written from the start (a temporary file keeps its length, and
  // only the first Size() bytes count).
  void Rewind() {
    size_ = 0;
    memory_.clear();
    if (file_) file_->SetPosition(0);
  }

  int64_t Size() const { return size_; }

  // Writes the bytes to out, the memory ones first.
  void CopyTo(ArchiveOutput& out) {
    const int64_t inMemory = static_cast<int64_t>(memory_.size());
    if (inMemory > 0) out.Write(memory_.data(), memory_.size());
    if (!file_) return;
    std::vector<uint8_t> buffer(1 << 16);
    file_->SetPosition(0);
    for (int64_t left = size_ - inMemory; left > 0;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
      file_->ReadBuffer(buffer.data(), n);
      out.Write(buffer.data(), static_cast<size_t>(n));
      left -= n;
    }
  }

  // Frees the memory and removes the temporary file.
  void Discard() {
    memory_.clear();
    memory_.shrink_to_fit();
    if (file_) {
      file_.reset();
      DeleteFileAt(filePath_);
    }
  }

 private:
  std::string beside_;
  size_t memoryLimit_;
  std::vector<uint8_t> memory_;
  std::unique_ptr<TFileStream> file_;
  std::string filePath_;
  int64_t size_ = 0;
};

// The memory for the coded entries that wait to be written, for each worker thread, and how many
// entries each worker may code ahead at most.
constexpr size_t kMemoryPerWorker = 1 << 20;
constexpr size_t kEntriesPerWorker = 64;

// One entry that a worker codes ahead.
struct EntryJob {
  const ArchiveFile* File = nullptr;
  std::string Path;  // the file read (the file-check handler may have named another)
  EntryHeader Entry;
  std::unique_ptr<SpillSink> Data;
  size_t Memory = 0;    // the memory Data may hold
  bool Opened = false;  // the file was opened and its size taken: the errors after that are the coding's
  std::atomic<int32_t> Percent{0};         // the coding run's last progress report
  WorkerPool<TCompThreadSafety>::Job Job;  // its Error: what the coding raised
};

// Codes a job's file into its sink with a worker's coding state; the run reports its progress to the
// job, and stops at its next refill once the archive is given up (stopped).
void CodeEntryJob(TCompThreadSafety& engine, EntryJob& job, const CodecSettings& workerSettings,
                  const CodecSettings& workerStoredSettings, int32_t key, const std::atomic<bool>& stopped) {
  try {
    TFileStream source(job.Path, TFileMode::fmOpenRead);
    const int64_t size = source.Size();
    if (size > kLargestSize) throw FileTooLarge(job.Path);
    job.Opened = true;
    job.Entry = HeaderBeforeCoding(job.Path, job.File->Name, size, job.Entry.MethodIndex);
    SpillSink& sink = *job.Data;
    auto report = [&job, &stopped](int32_t& percentage) {
      job.Percent = percentage;
      if (stopped) percentage = -1;
    };
    CodecSettings settings = workerSettings;
    settings.OnShowProgress = report;
    CodecSettings storedSettings = workerStoredSettings;
    storedSettings.OnShowProgress = report;
    CodeFileEntry(
        engine, source, sink, job.Entry, settings, storedSettings, key, [&] { sink.Rewind(); }, nullptr);
  } catch (...) {
    job.Data->Discard();
    throw;
  }
}

}  // namespace

std::string TCompress::ArchiveNameOf(const std::string& path, const std::string& baseFolder) const {
  std::string relative = path;
  if (!baseFolder.empty()) {
    const std::string base = AddBackslash(baseFolder);
    if (relative.compare(0, base.size(), base) != 0) {
      throw Exception("The file " + path + " is not inside the folder " + baseFolder);
    }
    relative.erase(0, base.size());
  }
  // Drop empty and "." components; a leading delimiter (a complete path) stays so that the name
  // check below sees it.
  std::string native;
  if (!relative.empty() && IsPathDelimiter(relative[0])) native += kPathDelim;
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !IsPathDelimiter(relative[i])) continue;
    const std::string part = relative.substr(start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (!native.empty() && native.back() != kPathDelim) native += kPathDelim;
    native += part;
  }
  if (native.empty() || native.back() == kPathDelim)
    throw Exception("The file " + path + " has no name to archive");
  const std::string name = PathToArchiveName(native);
  if (name.size() > static_cast<size_t>(INT16_MAX)) throw NameTooLong(path);
  CheckEntryName(name);
  return name;
}

DirectoryList TCompress::CompressFiles(TStream& dest, const std::vector<std::string>& files,
                                       const std::string& baseFolder, const std::string& methodId) {
  std::vector<ArchiveFile> items;
  items.reserve(files.size());
  for (const std::string& path : files)
    items.push_back({path, ArchiveNameOf(path, baseFolder), std::nullopt});
  return CompressFiles(dest, items, methodId);
}

DirectoryList TCompress::CompressFiles(TStream& dest, const std::vector<ArchiveFile>& files,
                                       const std::string& methodId) {
  if (methodId.size() != 3) {
    throw UnrecognizedMethodError(methodId);
  }
  const uint8_t archiveMethod = MethodIndexOf(methodId);
  if (Key < 0) throw Exception("A key that locks an archive must be positive");

  // Everything that can be checked before a byte is written.
  int64_t listedTotal = 0;
  std::vector<int64_t> sizes;
  sizes.reserve(files.size());
  bool anyCustom = false;
  for (const ArchiveFile& file : files) {
    const uint8_t method = file.Method.value_or(archiveMethod);
    const CodingMethod* coding = MethodOf(method);
    if (method == kMethodCustom ? !OnCompress : (coding == nullptr || coding->Compress == nullptr)) {
      throw EUnsupportedMethod("No compressor for compression method " + std::to_string(method));
    }
    anyCustom = anyCustom || method == kMethodCustom;
    if (file.Name.size() > static_cast<size_t>(INT16_MAX)) {
      throw NameTooLong(file.Path);
    }
    const int64_t size = FileSizeOf(file.Path);
    if (size > kLargestSize) {
      throw FileTooLarge(file.Path);
    }
    sizes.push_back(size);
    listedTotal += std::max<int64_t>(size, 0);
  }
  if (listedTotal > kLargestSize) {
    throw FilesTooLarge();
  }

  // A refusal from the progress handler cancels the whole archive, not just the entry.
  bool cancelled = false;
  CodecSettings settings = RunSettings();
  settings.CompressReserve = std::max(CompressReserve, 0);
  settings.OnShowProgress = nullptr;
  if (OnShowProgress) {
    settings.OnShowProgress = [&](int32_t& percentage) {
      OnShowProgress(percentage);
      if (percentage == -1) cancelled = true;
    };
  }
  CodecSettings storedSettings = settings;
  storedSettings.CompressReserve = 0;  // the stored form always fits

  ArchiveOutput out(dest);
  const int64_t archiveStart = out.Position();
  ArchiveHeader archiveHeader;
  BuildArchiveHeader(archiveHeader, methodId, 0, caMulti);
  out.Write(archiveHeader.Bytes.data(), kArchiveHeaderSize);

  DirectoryList written;
  int64_t total = 0;
  // Checks that an entry of size bytes still fits the archive's total.
  auto checkTotal = [&](int64_t size) {
    if (total + size > kLargestSize) {
      throw FilesTooLarge();
    }
  };
  // Completes an entry whose header begins at headerPosition and whose data end at the output's position.
  auto finishEntry = [&](const ArchiveFile& file, const EntryHeader& entry, int64_t headerPosition) {
    if (out.Position() - archiveStart > kLargestSize) {
      throw EFileTooLarge(
          "The archive would grow beyond 2147483647 bytes, the most its positions can address");
    }
    total += entry.UncompressedSize;
    written.push_back(
        {file.Name, TCompressedFileInfo::Of(entry, static_cast<int32_t>(headerPosition - archiveStart))});
    if (OnEntryWritten) OnEntryWritten(written.back());
  };

  try {
    const int threads = anyCustom ? 1 : std::max(Threads, 1);
    if (threads == 1) {
      for (const ArchiveFile& file : files) {
        std::string path = file.Path;
        if (OnCheckFile) {
          OnCheckFile(path, TCProcessMode::cmCompress);
          if (path.empty()) continue;
          if (path == "*") break;
        }
        TFileStream source(path, TFileMode::fmOpenRead);
        const int64_t size = source.Size();
        if (size > kLargestSize) {
          throw FileTooLarge(path);
        }
        checkTotal(size);
        EntryHeader entry = HeaderBeforeCoding(path, file.Name, size, file.Method.value_or(archiveMethod));

        const int64_t headerPosition = out.Position();
        uint8_t raw[kEntryHeaderSize];
        entry.Encode(raw);  // provisional: sizes and checksum follow once the data are coded
        out.Write(raw, kEntryHeaderSize);
        out.Write(file.Name.data(), static_cast<size_t>(entry.NameLength));
        const int64_t dataStart = out.Position();

        if (entry.MethodIndex == kMethodCustom) {
          // The application's coder writes to the destination itself.
          out.Flush();
          std::string compressId = methodId;
          int32_t outputSize = entry.UncompressedSize;
          int32_t sum = 0;
          OnCompress(dest, source, compressId, outputSize, sum);
          out.Resume();
          entry.CompressedSize =
              static_cast<int32_t>(std::min<int64_t>(out.Position() - dataStart, kLargestSize));
          if (outputSize != entry.CompressedSize) {
            throw Exception("The custom compressor reported " + std::to_string(outputSize) + " bytes for " +
                            path + " but wrote " + std::to_string(out.Position() - dataStart));
          }
          // The application's coder cannot be scrambled by the engine: its entries only need the key.
          entry.LockFlag = Key > 0 ? kLockKeyed : kLockNone;
          entry.Checksum = static_cast<int32_t>(static_cast<uint32_t>(sum) +
                                                (entry.LockFlag > 0 ? static_cast<uint32_t>(Key) : 0u));
        } else {
          OutputSink sink(out);
          CodeFileEntry(
              Engine, source, sink, entry, settings, storedSettings, Key, [&] { out.RewindTo(dataStart); },
              &cancelled);
        }

        entry.Encode(raw);
        out.Rewrite(headerPosition, raw, kEntryHeaderSize);
        finishEntry(file, entry, headerPosition);
      }
    } else {
      // The workers code entries ahead of the one being written, as many as their share of memory
      // allows (an entry's coded bytes never outgrow its file; the part of an entry beyond its share
      // goes to a temporary file) and at least one more than there are workers. The file-check
      // handler is asked about each file, in archive order, as it is handed out.
      CodecSettings workerSettings = settings;
      workerSettings.OnShowProgress = nullptr;
      CodecSettings workerStoredSettings = storedSettings;
      workerStoredSettings.OnShowProgress = nullptr;
      const size_t memoryAhead = static_cast<size_t>(threads) * kMemoryPerWorker;
      const size_t mostAhead = static_cast<size_t>(threads) * kEntriesPerWorker;
      const auto* fileDest = dynamic_cast<TFileStream*>(&dest);
      const std::string spillBeside = fileDest != nullptr ? fileDest->Path() : std::string();
      std::deque<std::unique_ptr<EntryJob>> pending;
      size_t pendingMemory = 0;
      WorkerPool<TCompThreadSafety> coders(threads);
      size_t next = 0;
      bool ended = false;
      for (;;) {
        while (!ended && next < files.size() && pending.size() < mostAhead) {
          // The memory an entry may take: the size its file had when the list was checked.
          const size_t memory = static_cast<size_t>(
              std::min<int64_t>(std::max<int64_t>(sizes[next], 0), static_cast<int64_t>(kMemoryPerWorker)));
          if (pending.size() > static_cast<size_t>(threads) && pendingMemory + memory > memoryAhead) break;
          const ArchiveFile& file = files[next++];
          std::string path = file.Path;
          if (OnCheckFile) {
            OnCheckFile(path, TCProcessMode::cmCompress);
            if (path.empty()) continue;
            if (path == "*") {
              ended = true;
              break;
            }
          }
          auto job = std::make_unique<EntryJob>();
          job->File = &file;
          job->Path = path;
          job->Entry.MethodIndex = file.Method.value_or(archiveMethod);
          job->Memory = memory;
          job->Data = std::make_unique<SpillSink>(spillBeside, memory);
          pendingMemory += memory;
          EntryJob* const p = job.get();
          p->Job.Run = [p, &workerSettings, &workerStoredSettings, this](TCompThreadSafety& engine,
                                                                         const std::atomic<bool>& stopped) {
            CodeEntryJob(engine, *p, workerSettings, workerStoredSettings, Key, stopped);
          };
          coders.Add(&p->Job);
          pending.push_back(std::move(job));
        }
        if (pending.empty()) break;
        EntryJob& job = *pending.front();
        // Meanwhile the progress handler hears how the entry to be written next is getting on, and
        // may cancel.
        coders.WaitFor(job.Job, [&] {
          if (!OnShowProgress) return;
          int32_t percentage = job.Percent;
          OnShowProgress(percentage);
          if (percentage == -1) throw ECompressCancelled(kCompressCancelledMessage);
        });
        if (job.Job.Error && !job.Opened) std::rethrow_exception(job.Job.Error);
        checkTotal(job.Entry.UncompressedSize);
        if (job.Job.Error) std::rethrow_exception(job.Job.Error);
        const int64_t headerPosition = out.Position();
        uint8_t raw[kEntryHeaderSize];
        job.Entry.Encode(raw);
        out.Write(raw, kEntryHeaderSize);
        out.Write(job.File->Name.data(), static_cast<size_t>(job.Entry.NameLength));
        job.Data->CopyTo(out);
        job.Data->Discard();
        finishEntry(*job.File, job.Entry, headerPosition);
        pendingMemory -= job.Memory;
        pending.pop_front();
      }
    }

    BuildArchiveHeader(archiveHeader, methodId, static_cast<int32_t>(total), caMulti);
    out.Rewrite(archiveStart, archiveHeader.Bytes.data(), kArchiveHeaderSize);
    out.Flush();
  } catch (...) {
    // What was written so far goes to the destination, as without the buffer.
    try {
      out.Flush();
    } catch (...) {
    }
    throw;
  }
  return written;
}

}  // namespace vl
