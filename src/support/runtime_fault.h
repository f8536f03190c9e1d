// File: support/runtime_fault.h
//
// Input/output errors that the operating system reports and that the design
// does not turn into a false result with a message (read, seek and close
// failures other than reaching the end of a file) are raised as RuntimeFault.
// Only main() catches it: it prints "Runtime error: " and the reason to
// standard error and ends the process with exit status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace olsfit {

class RuntimeFault : public std::runtime_error {
 public:
  explicit RuntimeFault(const std::string& reason) : std::runtime_error(reason) {}
};

// Exit status of the run-time error report.
inline constexpr int kRuntimeFaultExitStatus = 2;

}  // namespace olsfit
