#include "support/atomic_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace olsfit {
namespace {

namespace fs = std::filesystem;

// The kernel gives up after 40 links as well; a loop of links ends here.
constexpr int kMaxLinkDepth = 40;
// Attempts at a name nobody else holds before giving up.
constexpr int kMaxTempAttempts = 100;

// Follows the chain of symbolic links at `target` (the target itself, not its
// directories) so that the rename replaces the file the link points at and the
// link survives. A dangling link resolves to the path it names.
bool ResolveLinks(const fs::path& target, fs::path& resolved, std::error_code& ec) {
  fs::path p = target;
  for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec) {
      if (ec == std::errc::no_such_file_or_directory) {
        ec.clear();
        resolved = p;
        return true;
      }
      return false;
    }
    if (!fs::is_symlink(st)) {
      resolved = p;
      return true;
    }
    const fs::path link = fs::read_symlink(p, ec);
    if (ec) return false;
    p = link.is_absolute() ? link : p.parent_path() / link;
  }
  ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
  return false;
}

std::string TempSuffix() {
  static std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string s(8, '0');
  for (char& c : s) c = kDigits[engine() % (sizeof kDigits - 1)];
  return s;
}

}  // namespace

AtomicReplace::~AtomicReplace() { Abandon(); }

bool AtomicReplace::FailErrno(std::string_view what, int err) {
  last_reason_ = std::strerror(err);
  last_error_.assign(what).append(": ").append(last_reason_);
  return false;
}

bool AtomicReplace::Begin(std::string_view target) {
  last_error_.clear();
  last_reason_.clear();
  if (target.empty()) return FailErrno("empty file name", ENOENT);
  fs::path resolved;
  std::error_code ec;
  if (!ResolveLinks(fs::path(target), resolved, ec)) {
    return FailErrno(resolved.string(), ec.value());
  }
  resolved_target_ = resolved.string();

  // An existing target must be one we could have truncated: replacing a file
  // we may not write, or a directory, by renaming would overreach.
  mode_t mode = 0666;
  bool keep_mode = false;
  struct stat st {};
  if (::stat(resolved_target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return FailErrno(resolved_target_, EISDIR);
    if (::access(resolved_target_.c_str(), W_OK) != 0) {
      return FailErrno(resolved_target_, errno);
    }
    mode = st.st_mode & 0777;
    keep_mode = true;
  } else if (errno != ENOENT) {
    return FailErrno(resolved_target_, errno);
  }

  fs::path dir = resolved.parent_path();
  if (dir.empty()) dir = ".";
  if (temporary_ == Temporary::kUnnamedWhereSupported &&
      BeginUnnamed(dir.string(), mode, keep_mode)) {
    return true;
  }
  return BeginNamed(dir.string(), resolved.filename().string(), mode, keep_mode);
}

bool AtomicReplace::BeginUnnamed(const std::string& dir, mode_t mode, bool keep_mode) {
  // Any failure here (a file system without unnamed files, no /proc) falls
  // back to a named file, which reports its own failures.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if ((keep_mode && ::fchmod(fd, mode) != 0) || ::access(path.c_str(), W_OK) != 0) {
    ::close(fd);
    return false;
  }
  held_fd_ = fd;
  temp_path_ = path;
  return true;
}

bool AtomicReplace::BeginNamed(const std::string& dir, const std::string& base, mode_t mode,
                               bool keep_mode) {
  for (int attempt = 0; attempt < kMaxTempAttempts; ++attempt) {
    const fs::path temp = fs::path(dir) / ("." + base + ".tmp-" + TempSuffix());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return FailErrno(temp.string(), errno);
    }
    temp_path_ = temp.string();
    const bool mode_ok = !keep_mode || ::fchmod(fd, mode) == 0;
    const int mode_err = errno;
    ::close(fd);
    if (!mode_ok) {
      Abandon();
      return FailErrno(resolved_target_, mode_err);
    }
    return true;
  }
  return FailErrno(resolved_target_, EEXIST);
}

bool AtomicReplace::Commit() {
  last_error_.clear();
  last_reason_.clear();
  if (temp_path_.empty()) return FailErrno("nothing to commit", EINVAL);
  // The data must be on the disk before the rename makes it the target's,
  // or a crash could leave the name pointing at an empty file.
  const int fd = held_fd_ >= 0 ? held_fd_ : ::open(temp_path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    Abandon();
    return FailErrno(resolved_target_, err);
  }
  const bool synced = ::fsync(fd) == 0;
  const int sync_err = errno;
  if (held_fd_ < 0) ::close(fd);
  if (!synced) {
    Abandon();
    return FailErrno(resolved_target_, sync_err);
  }
  fs::path dir = fs::path(resolved_target_).parent_path();
  if (dir.empty()) dir = ".";
  std::string named = temp_path_;
  if (held_fd_ >= 0) {
    // An unnamed file cannot be renamed: it is linked under a fresh hidden
    // name first, which the rename then takes away at once.
    named.clear();
    const std::string base = "." + fs::path(resolved_target_).filename().string() + ".tmp-";
    for (int attempt = 0; attempt < kMaxTempAttempts && named.empty(); ++attempt) {
      const std::string candidate = (dir / (base + TempSuffix())).string();
      if (::linkat(AT_FDCWD, temp_path_.c_str(), AT_FDCWD, candidate.c_str(),
                   AT_SYMLINK_FOLLOW) == 0) {
        named = candidate;
      } else if (errno != EEXIST) {
        const int err = errno;
        Abandon();
        return FailErrno(resolved_target_, err);
      }
    }
    if (named.empty()) {
      Abandon();
      return FailErrno(resolved_target_, EEXIST);
    }
  }
  if (std::rename(named.c_str(), resolved_target_.c_str()) != 0) {
    const int err = errno;
    if (held_fd_ >= 0) ::unlink(named.c_str());
    Abandon();
    return FailErrno(resolved_target_, err);
  }
  if (held_fd_ >= 0) {
    ::close(held_fd_);
    held_fd_ = -1;
  }
  temp_path_.clear();
  // Makes the rename itself durable. The new content is in place whatever
  // this gives, so its failure is not the write's failure.
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void AtomicReplace::Abandon() {
  if (held_fd_ >= 0) {
    // Nothing names the file: closing the last descriptor frees it.
    ::close(held_fd_);
    held_fd_ = -1;
  } else if (!temp_path_.empty()) {
    ::unlink(temp_path_.c_str());
  }
  temp_path_.clear();
}

}  // namespace olsfit
