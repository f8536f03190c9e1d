// File: support/atomic_replace.h
//
// Replaces a file as a whole or not at all. The new content goes to a fresh
// temporary file in the target's own directory (so that the final rename stays
// within one file system); only Commit() puts it in the target's place, after
// the content has reached the disk. Until then an existing target is never
// opened for writing, so a failed or abandoned write leaves it byte for byte as
// it was, and the temporary file is removed when the object goes away.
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

#include <string>
#include <string_view>

namespace olsfit {

class AtomicReplace {
 public:
  AtomicReplace() = default;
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

  // The temporary file to write; empty before Begin() and after the end.
  const std::string& TempPath() const { return temp_path_; }
  // Where the content will land: the target with symbolic links resolved.
  const std::string& ResolvedTarget() const { return resolved_target_; }
  // The operating system's reason for the last failure.
  const std::string& LastError() const { return last_error_; }

 private:
  bool FailErrno(std::string_view what, int err);

  std::string temp_path_;
  std::string resolved_target_;
  std::string last_error_;
};

}  // namespace olsfit
