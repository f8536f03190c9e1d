// File: recordfile/record_file.h
//
// RecFile, an open record file with its record buffer and the tally of memory
// a reader has charged to it. A RecFile is closed, open for reading
// (OpenLaheyFile) or open for writing (CreateLaheyFile). It is move-only and
// closes its file when it is destroyed; a file written through it should be
// closed with CloseLaheyFile, which reports a failed flush, before it is
// trusted.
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

#include "support/large_block.h"

namespace olsfit {

// Memory a reading operation has allocated on the strength of a file's
// contents. A reader prices each allocation a file asks for against what
// the machine had when the read began less what the read already holds: the
// memory status alone does not shrink as a read allocates, so without the
// tally a small file announcing many large headers could exhaust the machine
// one priced header at a time. It belongs to the open file, so that reads of
// two files, or of one file twice, never share or reset each other's tally.
struct ReadTally {
  bool active = false;       // a reading operation began (BeginReadTally)
  int64_t available_kb = 0;  // the memory available when it began
  int64_t held_kb = 0;       // held by what the read kept
  int64_t header_kb = 0;     // the item being read
  // Elements of arrays the file's bytes could not fill, of the items read
  // before (kept or dropped) and of the item being read, and the bound on
  // them read when the read began.
  int64_t held_unbacked = 0;
  int64_t header_unbacked = 0;
  int64_t max_unbacked = 0;
};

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

  // The buffer records are read into when the caller gives none, at least
  // bytes long (at most kRecBufferSize): it grows to the longest record read
  // so far, so a file of small records never takes the largest size. Its
  // contents stay valid only until the next record read from this file. The
  // form without a size gives all kRecBufferSize bytes.
  std::span<std::byte> record_buffer(std::size_t bytes);
  std::span<std::byte> record_buffer();

  // The memory tally of the reading operation on this file; inactive until
  // a reader begins one, and reset when the file is opened or closed.
  ReadTally& tally() { return tally_; }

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
  // Writing: the offset up to which the system was asked to start writing
  // the file's pages to disk.
  std::int64_t writeback_started_ = 0;
  std::int64_t size_ = 0;
  bool write_failed_ = false;
  LargeVector<std::byte> record_buffer_;  // grown by record_buffer(bytes)
  ReadTally tally_;
};

// The record buffer of f (RecFile::record_buffer).
std::span<std::byte> RecBuffer(RecFile& f);

// Reads exactly dest.size() bytes. A short read fails with
// "Unexpected end-of-file [FileRead]".
[[nodiscard]] bool FileRead(RecFile& f, std::span<std::byte> dest, std::string& msg);

// End-of-file form: true with at_eof false when every byte was read, true
// with at_eof true when none was there, false with at_eof true after a
// partial read ("Unexpected end-of-file [FileRead]").
[[nodiscard]] bool FileRead(RecFile& f, std::span<std::byte> dest, bool& at_eof,
                            std::string& msg);

}  // namespace olsfit
