#include "recordfile/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "recordfile/record_format.h"
#include "support/message.h"
#include "support/runtime_fault.h"

namespace olsfit {
namespace {

// Reads are mostly markers and records of a few tens of KB; larger requests
// bypass the buffer and go straight into the caller's memory.
constexpr std::size_t kReadBufferSize = 64 * 1024;
// Output files reach hundreds of MB: large writes keep the system-call count
// low.
constexpr std::size_t kWriteBufferSize = 1024 * 1024;

}  // namespace

RecFile::~RecFile() { CloseQuietly(); }

RecFile::RecFile(RecFile&& other) noexcept
    : fd_(other.fd_),
      mode_(other.mode_),
      name_(std::move(other.name_)),
      buf_(std::move(other.buf_)),
      pos_(other.pos_),
      end_(other.end_),
      file_pos_(other.file_pos_),
      writeback_started_(other.writeback_started_),
      size_(other.size_),
      write_failed_(other.write_failed_),
      record_buffer_(std::exchange(other.record_buffer_, {})),
      tally_(other.tally_) {
  other.Reset();
}

RecFile& RecFile::operator=(RecFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    fd_ = other.fd_;
    mode_ = other.mode_;
    name_ = std::move(other.name_);
    buf_ = std::move(other.buf_);
    pos_ = other.pos_;
    end_ = other.end_;
    file_pos_ = other.file_pos_;
    writeback_started_ = other.writeback_started_;
    size_ = other.size_;
    write_failed_ = other.write_failed_;
    record_buffer_ = std::exchange(other.record_buffer_, {});
    tally_ = other.tally_;
    other.Reset();
  }
  return *this;
}

void RecFile::Reset() noexcept {
  fd_ = -1;
  mode_ = Mode::kClosed;
  name_.clear();
  buf_.clear();
  buf_.shrink_to_fit();
  pos_ = 0;
  end_ = 0;
  file_pos_ = 0;
  writeback_started_ = 0;
  size_ = 0;
  write_failed_ = false;
  tally_ = ReadTally{};
}

void RecFile::CloseQuietly() noexcept {
  if (mode_ == Mode::kClosed) return;
  // A destructor cannot report: an unclosed output is flushed on a best
  // effort, and callers that care close it explicitly.
  if (mode_ == Mode::kWrite && !write_failed_ && pos_ > 0) {
    (void)WriteAll(std::span<const std::byte>(buf_.data(), pos_));
  }
  ::close(fd_);
  Reset();
}

void RecFile::ThrowIo(const char* what) const {
  const int err = errno;
  throw RuntimeFault(std::string(what) + " " + name_ + ": " + std::strerror(err));
}

bool RecFile::OpenForReading(const std::string& path) {
  CloseQuietly();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // A directory opens read-only on Linux but is no file to read records from.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    // The caller reads errno for its message: a directory is called one.
    errno = err;
    return false;
  }
  fd_ = fd;
  mode_ = Mode::kRead;
  name_ = path;
  size_ = static_cast<std::int64_t>(st.st_size);
  buf_.resize(kReadBufferSize);
  return true;
}

bool RecFile::OpenForWriting(const std::string& path) {
  CloseQuietly();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  fd_ = fd;
  mode_ = Mode::kWrite;
  name_ = path;
  buf_.resize(kWriteBufferSize);
  return true;
}

std::size_t RecFile::Read(std::span<std::byte> dest) {
  auto read_some = [this](std::byte* to, std::size_t count) -> std::size_t {
    for (;;) {
      const ssize_t got = ::read(fd_, to, count);
      if (got >= 0) {
        file_pos_ += got;
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) ThrowIo("Error reading file");
    }
  };
  std::size_t done = 0;
  while (done < dest.size()) {
    if (pos_ < end_) {
      const std::size_t take = std::min(end_ - pos_, dest.size() - done);
      std::memcpy(dest.data() + done, buf_.data() + pos_, take);
      pos_ += take;
      done += take;
      continue;
    }
    const std::size_t want = dest.size() - done;
    if (want >= buf_.size()) {
      const std::size_t got = read_some(dest.data() + done, want);
      if (got == 0) break;
      done += got;
      continue;
    }
    const std::size_t got = read_some(buf_.data(), buf_.size());
    if (got == 0) break;
    pos_ = 0;
    end_ = got;
  }
  return done;
}

void RecFile::Skip(std::int64_t n) {
  const auto buffered = static_cast<std::int64_t>(end_ - pos_);
  if (n >= 0 && n <= buffered) {
    pos_ += static_cast<std::size_t>(n);
    return;
  }
  const std::int64_t target = Position() + n;
  if (::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) ThrowIo("Error seeking in file");
  pos_ = 0;
  end_ = 0;
  file_pos_ = target;
}

std::int64_t RecFile::Position() const {
  if (mode_ == Mode::kWrite) return file_pos_ + static_cast<std::int64_t>(pos_);
  return file_pos_ - static_cast<std::int64_t>(end_ - pos_);
}

std::int64_t RecFile::RemainingBytes() const {
  return std::max<std::int64_t>(size_ - Position(), 0);
}

bool RecFile::WriteAll(std::span<const std::byte> data) {
  while (!data.empty()) {
    const ssize_t put = ::write(fd_, data.data(), data.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      write_failed_ = true;
      return false;
    }
    file_pos_ += put;
    data = data.subspan(static_cast<std::size_t>(put));
  }
#if defined(__linux__)
  // A file is synced before it replaces another, and the sync would wait for
  // all of it to reach the disk at the end. Asking the system to start on
  // each few megabytes as they are written lets the disk work while the rest
  // of the file is formed. Only a request: a failure to write shows at the
  // sync, as before.
  constexpr std::int64_t kWritebackStep = std::int64_t{8} << 20;
  if (file_pos_ - writeback_started_ >= kWritebackStep) {
    (void)::sync_file_range(fd_, writeback_started_, file_pos_ - writeback_started_,
                            SYNC_FILE_RANGE_WRITE);
    writeback_started_ = file_pos_;
  }
#endif
  return true;
}

bool RecFile::Write(std::span<const std::byte> data) {
  if (mode_ != Mode::kWrite || write_failed_) return false;
  // An empty span may carry a null pointer, which memcpy must not see.
  if (data.empty()) return true;
  if (data.size() <= buf_.size() - pos_) {
    std::memcpy(buf_.data() + pos_, data.data(), data.size());
    pos_ += data.size();
    return true;
  }
  if (!Flush()) return false;
  if (data.size() >= buf_.size()) return WriteAll(data);
  std::memcpy(buf_.data(), data.data(), data.size());
  pos_ = data.size();
  return true;
}

bool RecFile::Flush() {
  if (mode_ != Mode::kWrite || write_failed_) return false;
  const bool ok = WriteAll(std::span<const std::byte>(buf_.data(), pos_));
  pos_ = 0;
  return ok;
}

bool RecFile::Sync() {
  if (!Flush()) return false;
  if (::fsync(fd_) != 0) {
    write_failed_ = true;
    return false;
  }
  return true;
}

bool RecFile::Close() {
  if (mode_ == Mode::kClosed) return true;
  if (mode_ == Mode::kWrite) {
    bool ok = Flush();
    if (::close(fd_) != 0) ok = false;
    Reset();
    return ok;
  }
  const int rc = ::close(fd_);
  if (rc != 0) {
    const int err = errno;
    const std::string name = name_;
    Reset();
    throw RuntimeFault("Error closing file " + name + ": " + std::strerror(err));
  }
  Reset();
  return true;
}

std::span<std::byte> RecFile::record_buffer(std::size_t bytes) {
  if (bytes > record_buffer_.size()) {
    // Doubling keeps a file of growing records to a few allocations; the
    // old contents need not survive, they are valid only until this read.
    constexpr std::size_t kSmallest = 4096;
    const std::size_t size =
        std::min(kRecBufferSize, std::max({bytes, 2 * record_buffer_.size(), kSmallest}));
    LargeVector<std::byte> fresh;
    ResizeFresh(fresh, size);
    record_buffer_.swap(fresh);
  }
  return record_buffer_;
}

std::span<std::byte> RecFile::record_buffer() { return record_buffer(kRecBufferSize); }

std::span<std::byte> RecBuffer(RecFile& f) { return f.record_buffer(); }

bool FileRead(RecFile& f, std::span<std::byte> dest, std::string& msg) {
  msg.clear();
  if (f.Read(dest) != dest.size()) return FailWith(msg, "Unexpected end-of-file", "FileRead");
  return true;
}

bool FileRead(RecFile& f, std::span<std::byte> dest, bool& at_eof, std::string& msg) {
  msg.clear();
  const std::size_t got = f.Read(dest);
  at_eof = got < dest.size();
  if (got == 0 || got == dest.size()) return true;
  return FailWith(msg, "Unexpected end-of-file", "FileRead");
}

}  // namespace olsfit
