// File: regression/olsfit_run.h
//
// The program's spine: the command-line check, the main sequence of the
// regression job, the console transcript and the two ways a run ends. main()
// only wraps RunOlsfit and reports RuntimeFault; everything else happens here
// so that tests can run the flow in-process against string streams.
//
// Ending a run: FatalError and ShowUsage throw ProgramExit, which RunOlsfit
// alone catches and turns into the exit status. ProgramExit is deliberately
// not a std::exception, so no general handler on the way up can swallow it;
// code of the run must never catch (...) around a step.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace olsfit {

// Exit status of a completed run, and of the usage text and every fatal
// error.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// The working data of one run, filled step by step and kept until the run
// ends.
struct RunState {
  std::string InputFile;   // first argument, used unchanged
  std::string OutputFile;  // second argument, used unchanged
  std::uint32_t StartTicks = 0;
  // Later steps add their data here: the CTRL counts, the input headers, the
  // design matrix, the fit's results and the in-memory output file.
};

// How a run ends early. `fatal_message` is set for a fatal error; the usage
// text has been written already when it is not.
class ProgramExit {
 public:
  ProgramExit(int status, std::optional<std::string> fatal_message)
      : status_(status), fatal_message_(std::move(fatal_message)) {}
  int status() const { return status_; }
  const std::optional<std::string>& fatal_message() const { return fatal_message_; }

 private:
  int status_;
  std::optional<std::string> fatal_message_;
};

// Ends the run: RunOlsfit writes an empty line, then "Fatal Error: " and the
// message (line breaks inside it kept), pauses under a debugger and returns
// exit status 1. Never returns.
[[noreturn]] void FatalError(const std::string& message);

// Writes the line of the wrong argument count's usage text and ends the run
// with exit status 1. Never returns.
[[noreturn]] void ShowUsage(std::ostream& out);

// Only under a debugger: writes "press return to close DOS window" and waits
// for one line of input, so a console window opened for the run stays
// readable. The second form takes the debugger test from the caller.
void EndPause(std::ostream& out, std::istream& in);
void EndPause(std::ostream& out, std::istream& in, bool under_debugger);

// True when a tracer (a debugger) is attached to this process.
bool UnderDebugger();

// The system's millisecond tick counter, modulo 2^32.
std::uint32_t TickCount();

// Starts the library modules in dependency order, before the timed run. Each
// module starts once; calling again only reapplies the stored "UseSparse"
// setting to the HAR writer.
void StartModules();

// Runs the program with its arguments (without the program name), writing
// the transcript to out and reading the end pause from in. Returns the exit
// status. RuntimeFault passes through to the caller.
int RunOlsfit(std::span<const std::string> args, std::ostream& out, std::istream& in);

}  // namespace olsfit
