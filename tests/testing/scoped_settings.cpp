/*
 * Points XDG_CONFIG_HOME at a scratch directory on construction and puts the earlier state back on
 * destruction.
 */
#include "testing/scoped_settings.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>

namespace olsfit::test {

ScopedSettings::ScopedSettings(std::string_view text) {
  // Copied before setenv replaces the value; stays empty if the variable was unset, so the
  // destructor unsets it.
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) previous_ = old;
  std::filesystem::create_directories(dir_.File("quorvex"));
  dir_.WriteText("quorvex/settings", text);
  ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
}

ScopedSettings::~ScopedSettings() {
  if (previous_) {
    ::setenv("XDG_CONFIG_HOME", previous_->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

std::string ScopedSettings::path() const { return dir_.File("quorvex/settings"); }

}  // namespace olsfit::test
