// File: recordfile/record_file.h
//
// RecFile, an open record file, and RecBuffer, the layer's single read
// buffer. A RecFile is closed, open for reading (OpenLaheyFile) or open for
// writing (CreateLaheyFile). It is move-only and closes its file when it is
// destroyed; a file written through it should be closed with CloseLaheyFile,
// which reports a failed flush, before it is trusted.
//
// Reads and writes go through a buffer of the RecFile, so that the one- and
// four-byte markers and the small fields of a record do not each cost a
// system call. Offsets are 64-bit.
//
// Operating-system errors while reading, seeking or closing a file opened for
// reading throw RuntimeFault; reaching the end of the file is not an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace olsfit {

class RecFile {
 public:
  enum class Mode { kClosed, kRead, kWrite };

  RecFile() = default;
  ~RecFile();
  RecFile(RecFile&& other) noexcept;
  RecFile& operator=(RecFile&& other) noexcept;
  RecFile(const RecFile&) = delete;
  RecFile& operator=(const RecFile&) = delete;

  Mode mode() const { return mode_; }
  bool IsOpen() const { return mode_ != Mode::kClosed; }
  // The path the file was opened or created with.
  const std::string& name() const { return name_; }

  // Opens an existing regular file read-only. False when it cannot be opened
  // or is a directory, with errno telling why (EISDIR for a directory). Any
  // file open before is closed first.
  [[nodiscard]] bool OpenForReading(const std::string& path);
  // Creates or truncates a file for writing. False when it cannot be created.
  [[nodiscard]] bool OpenForWriting(const std::string& path);

  // Reads up to dest.size() bytes; fewer only at the end of the file. Throws
  // RuntimeFault on an operating-system error.
  std::size_t Read(std::span<std::byte> dest);
  // Moves the read position n bytes on by seeking; a position beyond the end
  // of the file shows at the next read as the end of the file.
  void Skip(std::int64_t n);
  // Read position: bytes consumed from the start of the file.
  std::int64_t Position() const;
  // Reading: the file's size when it was opened, and the bytes from the read
  // position to that end (0 past it). Counts and sizes read from a file are
  // weighed against these before they size anything.
  std::int64_t Size() const { return size_; }
  std::int64_t RemainingBytes() const;

  // Buffers data for writing. False when the operating system refused an
  // earlier or this write; the failure is sticky and reported again by
  // Flush, Sync and Close.
  [[nodiscard]] bool Write(std::span<const std::byte> data);
  // Hands every buffered byte to the operating system.
  [[nodiscard]] bool Flush();
  // Flush, then fsync: the data is on disk when this returns true.
  [[nodiscard]] bool Sync();

  // Closes the file. Writing: flushes first and reports whether every byte
  // reached the operating system and the close succeeded. Reading: a failed
  // close throws RuntimeFault. Closing a closed file does nothing (true).
  bool Close();

  // The file descriptor while open, -1 otherwise (for fsync of the directory
  // and the like by callers that replace files).
  int descriptor() const { return fd_; }

 private:
  void Reset() noexcept;
  void CloseQuietly() noexcept;
  bool WriteAll(std::span<const std::byte> data);
  [[noreturn]] void ThrowIo(const char* what) const;

  int fd_ = -1;
  Mode mode_ = Mode::kClosed;
  std::string name_;
  std::vector<std::byte> buf_;
  // Reading: unread bytes are buf_[pos_, end_); file_pos_ is the descriptor's
  // offset, the position just after buf_[end_ - 1]. Writing: pos_ bytes are
  // pending.
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::int64_t file_pos_ = 0;
  std::int64_t size_ = 0;
  bool write_failed_ = false;
};

// Allocates RecBuffer. Called once at start-up; RecBuffer allocates on first
// use as well, so calling it is optional but keeps the allocation out of any
// timed work.
void StartRecordLayer();

// The layer's single read buffer of kRecBufferSize bytes, shared by every
// file. Its contents stay valid only until the next record read.
std::span<std::byte> RecBuffer();

// Reads exactly dest.size() bytes. A short read fails with
// "Unexpected end-of-file [FileRead]".
[[nodiscard]] bool FileRead(RecFile& f, std::span<std::byte> dest, std::string& msg);

// End-of-file form: true with at_eof false when every byte was read, true
// with at_eof true when none was there, false with at_eof true after a
// partial read ("Unexpected end-of-file [FileRead]").
[[nodiscard]] bool FileRead(RecFile& f, std::span<std::byte> dest, bool& at_eof,
                            std::string& msg);

}  // namespace olsfit
