// File: testing/scoped_settings.h
//
// A per-user settings file for the length of a test: XDG_CONFIG_HOME points
// at a scratch directory whose quorvex/settings holds the given text, so a
// test sees exactly the settings it names and never the user's own. The
// variable is restored when the object goes away.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "testing/record_builder.h"

namespace olsfit::test {

class ScopedSettings {
 public:
  explicit ScopedSettings(std::string_view text = "");
  ~ScopedSettings();
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;

  // The settings file's path.
  std::string path() const;

 private:
  ScratchDir dir_;
  std::optional<std::string> previous_;
};

}  // namespace olsfit::test
