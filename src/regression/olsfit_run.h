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
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "har/har_data.h"
#include "numeric/matrices.h"
#include "numeric/models.h"
#include "numeric/summary.h"
#include "regression/design_matrix.h"
#include "regression/input_headers.h"

namespace olsfit {

// Exit status of a completed run, and of the usage text and every fatal
// error.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// Fixed names of the run.
inline constexpr std::string_view kProgramName = "Olsfit";
// The report's data name; the report file is "Olsfit.out" (ReportFileName).
inline constexpr std::string_view kReportDataName = "Olsfit.Out";
inline constexpr std::string_view kExplainedName = "LHSVar";

// The working data of one run, filled step by step. What the later steps no
// longer need is released early, so that the whole input file read in step
// 14 does not sit beside the run's largest blocks: RHS and VSIZ once the
// design matrix is built, the design matrix U and S once the text report is
// written. Everything else is kept until the run ends.
struct RunState {
  std::string InputFile;   // first argument, used unchanged
  std::string OutputFile;  // second argument, used unchanged
  std::uint32_t StartTicks = 0;
  std::int32_t NObs = 0;       // CTRL element 1
  std::int32_t NRHSVar = 0;    // CTRL element 2
  std::int32_t ConstFlag = 0;  // CTRL element 3: 1 with a constant term
  TVector ModelArgs;           // [0] = NExpVar, [1] = ConstFlag, for the model layer
  ModelSelection Model;        // made from ModelArgs; sizes B, V and Theta
  RealHeader Vsiz;             // VSIZ, one value per explanatory variable
  RealHeader Rhs;              // RHS, NObs × NRHSVar
  TStrVector RVarNames;        // RVAR in slots 1..NRHSVar
  VariableCounts Counts;       // NExpVar, NCategorical, MaxCat
  DesignMatrix Design;         // ColNames, ColVar, ColLevel, U
  TVector Y;                   // LHS in slots 1..NObs
  TVector Theta;               // variance parameters; [0] = Vr after the fit
  TVector B;                   // estimates 0..NExpVar ([0] the constant term)
  TMatrix V;                   // their covariance
  TVector Ycalc;               // fitted values 1..NObs
  TVector S;                   // standard deviation of each observation
  TRegSummary Summary;
  int FitStatus = 0;
  PHarData HarData;  // the input file, then the results
};

// Called when a stage of the run ends, with the stage's name: "read headers"
// (twice: CTRL to RVAR, then LHS), "design matrix", "fit", "report", "read
// whole file", "add results", "write". Benchmarks time the stages with it.
using StageObserver = std::function<void(std::string_view stage)>;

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

// The current time of day in the user's time format (LC_TIME).
std::string TimeOfDayText();

// Runs the program with its arguments (without the program name), writing
// the transcript to out and reading the end pause from in. Returns the exit
// status. RuntimeFault passes through to the caller. A failed allocation
// anywhere in the run ends it as a fatal error.
//
// The output file is replaced as a whole, and only once every step before it
// has succeeded: a run that fails leaves an existing output file untouched.
int RunOlsfit(std::span<const std::string> args, std::ostream& out, std::istream& in,
              const StageObserver& observer = {});

}  // namespace olsfit
