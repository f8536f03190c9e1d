// File: support/atomic_replace.h
//
// Replaces a file as a whole or not at all. The new content goes to a fresh
// temporary file in the target's own directory (so that the final rename stays
// within one file system); only Commit() puts it in the target's place, after
// the content has reached the disk. Until then an existing target is never
// opened for writing, so a failed or abandoned write leaves it byte for byte as
// it was, and the temporary file is removed when the object goes away.
//
// Where the file system allows it the temporary file has no name at all
// (O_TMPFILE): it is held open by this object and reached through
// /proc/self/fd, and Commit() links it into place. A run that is killed then
// leaves nothing behind, as the system frees a file nobody names or holds.
// Elsewhere it is a hidden file ".<target>.tmp-XXXXXXXX" beside the target.
//
// A target that is a symbolic link is resolved first: the link stays and keeps
// pointing at the new content. An existing target's permission bits carry over
// to the new file; a new file gets the usual creation mode (0666 less umask).
//
// Typical use:
//   AtomicReplace out;
//   if (!out.Begin(name)) ...               // cannot create
//   write the whole content to out.TempPath(), close it, checking errors
//   if (!out.Commit()) ...                  // content not in place
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace olsfit {

class AtomicReplace {
 public:
  // How the temporary file is made: unnamed where the file system allows it
  // (the default), or always named (to test the fallback).
  enum class Temporary { kUnnamedWhereSupported, kNamed };

  AtomicReplace() = default;
  explicit AtomicReplace(Temporary temporary) : temporary_(temporary) {}
  AtomicReplace(const AtomicReplace&) = delete;
  AtomicReplace& operator=(const AtomicReplace&) = delete;
  // Removes the temporary file unless Commit() succeeded.
  ~AtomicReplace();

  // Resolves the target, refuses one that exists but is a directory or is not
  // writable by this process (as creating it anew would), and creates an empty
  // temporary file beside it. False when any of this fails; LastError() then
  // tells why. May be called once per object.
  [[nodiscard]] bool Begin(std::string_view target);

  // Flushes the temporary file to the disk and renames it over the target.
  // Call only after every writer of the temporary file has closed it. False
  // (and the temporary file removed, the target untouched) when the sync or
  // the rename fails.
  [[nodiscard]] bool Commit();

  // Removes the temporary file now; the target stays as it was.
  void Abandon();

  // The temporary file to write (open it by this path, write, close it);
  // empty before Begin() and after the end. For an unnamed file a path under
  // /proc/self/fd.
  const std::string& TempPath() const { return temp_path_; }
  // Whether the temporary file has no name in the target's directory.
  bool Unnamed() const { return held_fd_ >= 0; }
  // Where the content will land: the target with symbolic links resolved.
  const std::string& ResolvedTarget() const { return resolved_target_; }
  // The file concerned and the operating system's reason for the last
  // failure ("dir/out.har: Permission denied").
  const std::string& LastError() const { return last_error_; }
  // The reason alone ("Permission denied").
  const std::string& LastReason() const { return last_reason_; }

 private:
  bool FailErrno(std::string_view what, int err);
  bool BeginUnnamed(const std::string& dir, mode_t mode, bool keep_mode);
  bool BeginNamed(const std::string& dir, const std::string& base, mode_t mode, bool keep_mode);

  Temporary temporary_ = Temporary::kUnnamedWhereSupported;
  int held_fd_ = -1;  // the unnamed temporary file, held until the end
  std::string temp_path_;
  std::string resolved_target_;
  std::string last_error_;
  std::string last_reason_;
};

}  // namespace olsfit
