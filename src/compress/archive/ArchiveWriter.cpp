// Writing archives: the archive header, then per file its entry header, name and coded data.
//
// With one thread each entry is coded straight into the destination behind a provisional header,
// which is rewritten once the coded size and the checksum are known. With more, worker threads code
// the entries ahead into buffers of their own (memory, and a temporary file beside the archive for
// the part of an entry beyond kSpillLimit), and the calling thread writes them in archive order with
// their final headers: the same bytes as with one thread. The archive header is rewritten last with
// the total size. Until then it says total size 0, so an archive cut short by a failure expands no
// file with data (only the empty files before the first of them).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "compress/archive/Compress.h"
#include "compress/archive/StreamIo.h"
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

// Codes source (a file of entry.UncompressedSize bytes at its start) with entry's method into sink and
// completes entry: its method (stored when the method cannot make the bytes smaller: rewind then
// brings the sink back to the start of the entry's data), coded size, lock flag and checksum. Raises
// ECompressCancelled when *cancelled is set after the coding run.
void CodeFileEntry(TCompThreadSafety& engine, TFileStream& source, CodecSink& sink, EntryHeader& entry,
                   const CodecSettings& settings, const CodecSettings& storedSettings, int32_t key,
                   const std::function<void()>& rewind, const bool* cancelled) {
  StreamSource input(source);
  CodecResult result;
  try {
    result = RunCoder(
        engine, sink, input,
        {.SourceSize = entry.UncompressedSize, .Method = entry.MethodIndex, .Direction = Direction::Compress},
        settings);
  } catch (const EUnableToCompress&) {
    // The method cannot make these bytes smaller: store them, over what the method wrote.
    source.SetPosition(0);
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

// Where a worker codes an entry: memory up to kSpillLimit bytes, the rest in a temporary file beside
// the archive (when the archive is a file; otherwise all in memory).
class SpillSink : public CodecSink {
 public:
  static constexpr size_t kSpillLimit = 1 << 20;

  explicit SpillSink(std::string beside) : beside_(std::move(beside)) {}
  ~SpillSink() override { Discard(); }
  SpillSink(const SpillSink&) = delete;
  SpillSink& operator=(const SpillSink&) = delete;

  void Write(const uint8_t* bytes, int32_t count) override {
    if (count <= 0) return;
    if (!file_ && !beside_.empty() && memory_.size() + static_cast<size_t>(count) > kSpillLimit) {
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

  // Writes the bytes to dest, the memory ones first.
  void CopyTo(TStream& dest) {
    const int64_t inMemory = static_cast<int64_t>(memory_.size());
    if (inMemory > 0) dest.WriteBuffer(memory_.data(), static_cast<int32_t>(inMemory));
    if (!file_) return;
    std::vector<uint8_t> buffer(1 << 16);
    file_->SetPosition(0);
    for (int64_t left = size_ - inMemory; left > 0;) {
      const auto n = static_cast<int32_t>(std::min<int64_t>(left, static_cast<int64_t>(buffer.size())));
      file_->ReadBuffer(buffer.data(), n);
      dest.WriteBuffer(buffer.data(), n);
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
  std::vector<uint8_t> memory_;
  std::unique_ptr<TFileStream> file_;
  std::string filePath_;
  int64_t size_ = 0;
};

// One entry that a worker codes ahead.
struct EntryJob {
  const ArchiveFile* File = nullptr;
  std::string Path;  // the file read (the file-check handler may have named another)
  EntryHeader Entry;
  std::unique_ptr<SpillSink> Data;
  bool Opened = false;  // the file was opened and its size taken: the errors after that are the coding's
  std::exception_ptr Error;
  bool Done = false;
  std::atomic<int32_t> Percent{0};  // the coding run's last progress report
};

// The worker threads and the queue of entries they code, each worker with its own coding state.
class EntryCoders {
 public:
  EntryCoders(int threads, const CodecSettings& settings, const CodecSettings& storedSettings, int32_t key)
      : settings_(settings), storedSettings_(storedSettings), key_(key) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~EntryCoders() {
    stopped_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  EntryCoders(const EntryCoders&) = delete;
  EntryCoders& operator=(const EntryCoders&) = delete;

  void Add(EntryJob* job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
    }
    work_.notify_one();
  }

  // Waits for the job, calling whileWaiting (without the lock) every tenth of a second until it is done.
  void WaitFor(const EntryJob& job, const std::function<void()>& whileWaiting) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!done_.wait_for(lock, std::chrono::milliseconds(100), [&] { return job.Done; })) {
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
  }

 private:
  void Work() {
    TCompThreadSafety engine;
    for (;;) {
      EntryJob* job = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = queue_.front();
        queue_.pop_front();
      }
      Code(engine, *job);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        job->Done = true;
      }
      done_.notify_all();
    }
  }

  void Code(TCompThreadSafety& engine, EntryJob& job) {
    try {
      TFileStream source(job.Path, TFileMode::fmOpenRead);
      const int64_t size = source.Size();
      if (size > kLargestSize) throw FileTooLarge(job.Path);
      job.Opened = true;
      job.Entry = HeaderBeforeCoding(job.Path, job.File->Name, size, job.Entry.MethodIndex);
      SpillSink& sink = *job.Data;
      // The run reports its progress to the job, and stops at its next refill once the archive is
      // given up.
      auto report = [this, &job](int32_t& percentage) {
        job.Percent = percentage;
        if (stopped_) percentage = -1;
      };
      CodecSettings settings = settings_;
      settings.OnShowProgress = report;
      CodecSettings storedSettings = storedSettings_;
      storedSettings.OnShowProgress = report;
      CodeFileEntry(
          engine, source, sink, job.Entry, settings, storedSettings, key_, [&] { sink.Rewind(); }, nullptr);
    } catch (...) {
      job.Data->Discard();
      job.Error = std::current_exception();
    }
  }

  CodecSettings settings_;
  CodecSettings storedSettings_;
  int32_t key_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<EntryJob*> queue_;
  bool stop_ = false;
  std::atomic<bool> stopped_{false};
  std::vector<std::thread> threads_;
};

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

  const int64_t archiveStart = dest.Position();
  ArchiveHeader archiveHeader;
  BuildArchiveHeader(archiveHeader, methodId, 0, caMulti);
  dest.WriteBuffer(archiveHeader.Bytes.data(), kArchiveHeaderSize);

  DirectoryList written;
  int64_t total = 0;
  // Checks that an entry of size bytes still fits the archive's total.
  auto checkTotal = [&](int64_t size) {
    if (total + size > kLargestSize) {
      throw FilesTooLarge();
    }
  };
  // Completes an entry whose header begins at headerPosition and whose data end at dest's position.
  auto finishEntry = [&](const ArchiveFile& file, const EntryHeader& entry, int64_t headerPosition) {
    if (dest.Position() - archiveStart > kLargestSize) {
      throw EFileTooLarge(
          "The archive would grow beyond 2147483647 bytes, the most its positions can address");
    }
    total += entry.UncompressedSize;
    written.push_back(
        {file.Name, TCompressedFileInfo::Of(entry, static_cast<int32_t>(headerPosition - archiveStart))});
    if (OnEntryWritten) OnEntryWritten(written.back());
  };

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

      const int64_t headerPosition = dest.Position();
      uint8_t raw[kEntryHeaderSize];
      entry.Encode(raw);  // provisional: sizes and checksum follow once the data are coded
      dest.WriteBuffer(raw, kEntryHeaderSize);
      dest.WriteBuffer(file.Name.data(), entry.NameLength);
      const int64_t dataStart = dest.Position();

      if (entry.MethodIndex == kMethodCustom) {
        std::string compressId = methodId;
        int32_t outputSize = entry.UncompressedSize;
        int32_t sum = 0;
        OnCompress(dest, source, compressId, outputSize, sum);
        entry.CompressedSize =
            static_cast<int32_t>(std::min<int64_t>(dest.Position() - dataStart, kLargestSize));
        if (outputSize != entry.CompressedSize) {
          throw Exception("The custom compressor reported " + std::to_string(outputSize) + " bytes for " +
                          path + " but wrote " + std::to_string(dest.Position() - dataStart));
        }
        // The application's coder cannot be scrambled by the engine: its entries only need the key.
        entry.LockFlag = Key > 0 ? kLockKeyed : kLockNone;
        entry.Checksum = static_cast<int32_t>(static_cast<uint32_t>(sum) +
                                              (entry.LockFlag > 0 ? static_cast<uint32_t>(Key) : 0u));
      } else {
        StreamSink sink(dest);
        CodeFileEntry(
            Engine, source, sink, entry, settings, storedSettings, Key, [&] { SeekExactly(dest, dataStart); },
            &cancelled);
      }

      const int64_t entryEnd = dest.Position();
      SeekExactly(dest, headerPosition);
      entry.Encode(raw);
      dest.WriteBuffer(raw, kEntryHeaderSize);
      SeekExactly(dest, entryEnd);
      finishEntry(file, entry, headerPosition);
    }
  } else {
    // The workers code up to two entries each ahead of the one being written; the file-check handler
    // is asked about each file, in archive order, as it is handed out.
    CodecSettings workerSettings = settings;
    workerSettings.OnShowProgress = nullptr;
    CodecSettings workerStoredSettings = storedSettings;
    workerStoredSettings.OnShowProgress = nullptr;
    const size_t ahead = 2 * static_cast<size_t>(threads);
    const auto* fileDest = dynamic_cast<TFileStream*>(&dest);
    const std::string spillBeside = fileDest != nullptr ? fileDest->Path() : std::string();
    std::deque<std::unique_ptr<EntryJob>> pending;
    EntryCoders coders(threads, workerSettings, workerStoredSettings, Key);
    size_t next = 0;
    bool ended = false;
    for (;;) {
      while (!ended && next < files.size() && pending.size() < ahead) {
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
        job->Data = std::make_unique<SpillSink>(spillBeside);
        coders.Add(job.get());
        pending.push_back(std::move(job));
      }
      if (pending.empty()) break;
      EntryJob& job = *pending.front();
      // Meanwhile the progress handler hears how the entry to be written next is getting on, and
      // may cancel.
      coders.WaitFor(job, [&] {
        if (!OnShowProgress) return;
        int32_t percentage = job.Percent;
        OnShowProgress(percentage);
        if (percentage == -1) throw ECompressCancelled(kCompressCancelledMessage);
      });
      if (job.Error && !job.Opened) std::rethrow_exception(job.Error);
      checkTotal(job.Entry.UncompressedSize);
      if (job.Error) std::rethrow_exception(job.Error);
      const int64_t headerPosition = dest.Position();
      uint8_t raw[kEntryHeaderSize];
      job.Entry.Encode(raw);
      dest.WriteBuffer(raw, kEntryHeaderSize);
      dest.WriteBuffer(job.File->Name.data(), job.Entry.NameLength);
      job.Data->CopyTo(dest);
      job.Data->Discard();
      finishEntry(*job.File, job.Entry, headerPosition);
      pending.pop_front();
    }
  }

  const int64_t archiveEnd = dest.Position();
  BuildArchiveHeader(archiveHeader, methodId, static_cast<int32_t>(total), caMulti);
  SeekExactly(dest, archiveStart);
  dest.WriteBuffer(archiveHeader.Bytes.data(), kArchiveHeaderSize);
  SeekExactly(dest, archiveEnd);
  return written;
}

}  // namespace vl
