// File: support/environment.h
//
// What the libraries take from the environment: boolean per-user settings,
// file sizes, and the start-up step that runs once before the program's main
// flow.
//
// Per-user settings live in the text file $XDG_CONFIG_HOME/quorvex/settings
// ($HOME/.config/quorvex/settings when XDG_CONFIG_HOME is unset or empty):
//
//   settings := line*
//   line     := blank | "#" comment | Name "=" value
//
// Names compare exactly (no trimming); the value is a decimal integer,
// nonzero = true, surrounding blanks allowed. The file is only ever read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace olsfit {

// The settings file's path; empty when neither XDG_CONFIG_HOME nor HOME is
// set.
std::string SettingsFilePath();

// The per-user setting `name` as a boolean (nonzero = true); default_value
// when the file, the name or an integer value is missing. When a name occurs
// twice, the first line counts.
bool ReadRegBool(std::string_view name, bool default_value);
// The same setting as an integer.
long long ReadRegInt(std::string_view name, long long default_value);

// Size in bytes of the file at path; -1 when there is none (a directory is
// no file).
std::int64_t FileSize64(const std::string& path);

// FileSize64 div 1024 for a positive size, else 0 or -1 as FileSize64. Sizes
// beyond the 32-bit range (2 TiB) give the largest 32-bit value.
std::int32_t FileSizeKB(const std::string& path);

// The start-up step: runs once per process (later calls do nothing). The
// desktop adjustments it makes elsewhere have no counterpart here, so only
// "FlashTaskBar" is read; files opened for reading are read-only by
// construction throughout the libraries.
void StartEnvironment();

// "UseSparse" (default true): whether the HAR writer may store real arrays
// sparsely. Read once, at the first call or at LoadUseSparseSetting, and kept
// for the rest of the process.
bool UseSparseSetting();
// Reads "UseSparse" now (start-up calls this, so the read is not timed).
void LoadUseSparseSetting();
// For tests: fix the value, or forget it so the next call reads it again.
void SetUseSparseSettingForTesting(bool value);
void ResetUseSparseSettingForTesting();

// "MaxSparseElements": the most elements the real and integer arrays read in
// one reading operation may have beyond what the bytes left in their file
// could fill (sparse arrays, and full ones whose blocks cover little of
// them), summed over the operation's arrays. Such
// an array costs memory its file does not pay for: without a bound a file of
// a few hundred bytes could ask for gigabytes. Read afresh at every call (the
// reader reads it once per file); a value below 0 counts as 0.
inline constexpr std::string_view kMaxSparseElementsName = "MaxSparseElements";
inline constexpr std::int64_t kDefaultMaxSparseElements = std::int64_t{1} << 28;
std::int64_t MaxSparseElementsSetting();

}  // namespace olsfit
