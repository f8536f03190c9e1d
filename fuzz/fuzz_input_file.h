// File: fuzz/fuzz_input_file.h
//
// What the fuzz targets share: a scratch directory of this process (the
// readers read files by name, and Olsfit writes its report to the current
// directory), the input written there, and the check that a failure came
// with a reason in plain words.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace olsfit::fuzz {

// A directory of this process under the temporary directory, removed with
// everything in it when the process ends.
class ScratchDirectory {
 public:
  ScratchDirectory()
      : path_(std::filesystem::temp_directory_path() /
              ("olsfit-fuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::string File(std::string_view name) const { return (path_ / name).string(); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The settings the targets run with: the scratch directory is the
// configuration directory, and its settings file bounds the arrays a file
// does not fill at 4 million elements instead of the default 2^28, so that
// the fuzzer spends its time on many inputs rather than on zero-filling a
// gigabyte for one (the bound itself is exercised all the same).
inline void UseFuzzSettings(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "quorvex");
  if (std::FILE* out = std::fopen((dir / "quorvex" / "settings").c_str(), "w")) {
    std::fputs("MaxSparseElements=4000000\n", out);
    std::fclose(out);
  }
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
}

inline const ScratchDirectory& Scratch() {
  static const ScratchDirectory dir;
  static const bool configured = (UseFuzzSettings(dir.path()), true);
  (void)configured;
  return dir;
}

// Writes the bytes to the file; false when that fails (the input is then
// skipped: the machine, not the program, is at fault).
inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && ok;
}

// A failure must say why before any call-chain tags: an empty message, or
// one that starts with a tag, is a finding.
inline void RequireReason(std::string_view message, std::string_view where) {
  const size_t start = message.find_first_not_of(' ');
  if (start == std::string_view::npos || message[start] == '[') {
    std::fprintf(stderr, "%.*s: a failure without a reason: \"%.*s\"\n",
                 static_cast<int>(where.size()), where.data(), static_cast<int>(message.size()),
                 message.data());
    std::abort();
  }
}

}  // namespace olsfit::fuzz
