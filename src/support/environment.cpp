/*
 * Looks up integer settings in a per-user text file of name=value lines and measures files on
 * disk. Lookups reopen the file each time and fall back to the caller's default when no usable
 * value is found. The sparse switch is the exception: it is cached after its first read.
 */
#include "support/environment.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>

namespace olsfit {
namespace {

// An empty optional means not loaded yet, which a plain bool could not tell from false.
std::optional<bool>& UseSparseState() {
  static std::optional<bool> use_sparse;
  return use_sparse;
}

std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The integer value of a setting line's value part, if it is one.
std::optional<long long> ParseInteger(std::string_view text) {
  text = TrimBlanks(text);
  // from_chars accepts no leading plus sign, so it is dropped here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text: " +42 " gives 42, while "12x" or a value too large for
  // long long gives nothing.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// An empty variable counts as unset. With neither variable usable the path is empty, which
// ReadSetting treats as having no settings.
std::string SettingsFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0') return std::string(config) + "/quorvex/settings";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.config/quorvex/settings";
  return {};
}

namespace {

// The value of the first line naming the setting, if it holds an integer.
std::optional<long long> ReadSetting(std::string_view name) {
  const std::string path = SettingsFilePath();
  if (path.empty()) return std::nullopt;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view view(line);
    if (TrimBlanks(view).empty() || view.front() == '#') continue;
    const std::size_t eq = view.find('=');
    // The name must match exactly from the start of the line up to the equals sign, so a blank
    // before either prevents a match.
    if (eq == std::string_view::npos || view.substr(0, eq) != name) continue;
    // The first matching line decides even if its value is not an integer; later duplicates are
    // not tried.
    return ParseInteger(view.substr(eq + 1));
  }
  return std::nullopt;
}

}  // namespace

bool ReadRegBool(std::string_view name, bool default_value) {
  const std::optional<long long> value = ReadSetting(name);
  return value ? *value != 0 : default_value;
}

long long ReadRegInt(std::string_view name, long long default_value) {
  return ReadSetting(name).value_or(default_value);
}

std::int64_t MaxSparseElementsSetting() {
  const long long value = ReadRegInt(kMaxSparseElementsName, kDefaultMaxSparseElements);
  // A negative setting is treated as 0.
  return value < 0 ? 0 : static_cast<std::int64_t>(value);
}

std::int64_t FileSize64(const std::string& path) {
  struct stat st {};
  // A directory gives -1, just like a path that stat cannot read.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

std::int32_t FileSizeKB(const std::string& path) {
  const std::int64_t size = FileSize64(path);
  // Passes on 0 and the -1 of a failure. Other sizes round down, so 1023 bytes also give 0 and
  // 1536 give 1.
  if (size <= 0) return static_cast<std::int32_t>(size);
  const std::int64_t kb = size / 1024;
  if (kb > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(kb);
}

void StartEnvironment() {
  static bool started = false;
  if (started) return;
  started = true;
  // Would decide whether the desktop's foreground lock is lifted; there is
  // no such lock here, but the setting is read all the same.
  (void)ReadRegBool("FlashTaskBar", false);
}

bool UseSparseSetting() {
  LoadUseSparseSetting();
  // The load above guarantees a value, so the dereference is valid.
  return *UseSparseState();
}

void LoadUseSparseSetting() {
  // Loads only into an empty state, so a value set for testing stays until it is reset.
  if (!UseSparseState()) UseSparseState() = ReadRegBool("UseSparse", true);
}

void SetUseSparseSettingForTesting(bool value) { UseSparseState() = value; }

void ResetUseSparseSettingForTesting() { UseSparseState().reset(); }

}  // namespace olsfit
