#include "regression/olsfit_run.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <istream>
#include <ostream>
#include <string_view>

#include "har/har_writer.h"
#include "recordfile/record_file.h"
#include "recordfile/record_reader.h"
#include "support/environment.h"

namespace olsfit {
namespace {

constexpr std::string_view kUsageLines[] = {
    "Olsfit: perform OLS regression using HAR file data",
    "  example:",
    "Olsfit OBSERV.HAR OLSRESLT.HAR",
    "  above,",
    "     OBSERV.HAR is the existing input file.",
    "     OLSRESLT.HAR is the output file containing regression results.",
    "See Olsfit.DOC for more details.",
};

void CheckArguments(std::span<const std::string> args, RunState& run, std::ostream& out) {
  if (args.size() != 2) {
    out << "Incorrect no of command-line parameters: 2 are needed\n";
    ShowUsage(out);
  }
  run.InputFile = args[0];
  run.OutputFile = args[1];
}

void CheckInputFile(const RunState& run) {
  if (FileSize64(run.InputFile) < 0) FatalError("Cannot locate file: " + run.InputFile);
  // The record layer's own reason is not shown: to the user the file is
  // simply not a HAR file.
  std::string msg;
  if (!IsLaheyFile(run.InputFile, msg)) FatalError(run.InputFile + " is not a HAR file.");
}

void ReportElapsed(const RunState& run, std::ostream& out) {
  // Unsigned subtraction keeps the difference right across the counter's
  // wrap-around.
  const std::uint32_t ticks = TickCount() - run.StartTicks;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", static_cast<double>(ticks) / 1000.0);
  out << "Time taken = " << seconds << " seconds\n";
}

}  // namespace

void FatalError(const std::string& message) { throw ProgramExit(kExitFailure, message); }

void ShowUsage(std::ostream& out) {
  for (std::string_view line : kUsageLines) out << line << '\n';
  throw ProgramExit(kExitFailure, std::nullopt);
}

void EndPause(std::ostream& out, std::istream& in) { EndPause(out, in, UnderDebugger()); }

void EndPause(std::ostream& out, std::istream& in, bool under_debugger) {
  if (!under_debugger) return;
  out << "press return to close DOS window" << std::endl;
  std::string line;
  std::getline(in, line);
}

bool UnderDebugger() {
  std::ifstream status("/proc/self/status");
  std::string line;
  constexpr std::string_view kTracer = "TracerPid:";
  while (std::getline(status, line)) {
    if (line.compare(0, kTracer.size(), kTracer) != 0) continue;
    const std::size_t digit = line.find_first_not_of(" \t", kTracer.size());
    return digit != std::string::npos && line.compare(digit, std::string::npos, "0") != 0;
  }
  return false;
}

std::uint32_t TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms.count()));
}

void StartModules() {
  StartEnvironment();
  StartRecordLayer();
  // Sparse storage is written for arrays with more than 60% zeros, unless
  // the user has turned it off.
  SetSparseThreshold(UseSparseSetting() ? 60 : 100);
  // The numeric status starts cleared on its own; nothing to do for it.
}

int RunOlsfit(std::span<const std::string> args, std::ostream& out, std::istream& in) {
  StartModules();
  int status = kExitSuccess;
  try {
    RunState run;
    // 1. The clock starts after the modules, so their start-up is not timed.
    run.StartTicks = TickCount();
    // 2-3. Two arguments, and an input that is a record file of either layout.
    CheckArguments(args, run, out);
    CheckInputFile(run);

    // The regression job plugs in here, in this order; each step ends a
    // failed check with FatalError and nothing touches the output file
    // before step 16.
    //  4. Read and check CTRL; print NObs, NRHSVar and the constant-term line.
    //  5. Allocate ModelArgs (slots 0..1).
    //  6. Read VSIZ, RHS and RVAR.
    //  7. List the variables and count the design columns.
    //  8. Build the design matrix with its dummy columns.
    //  9. Read LHS into Y.
    // 10. Select the multiple linear model; print "Model Initialized".
    // 11. Allocate Theta, B, V, Ycalc and S.
    // 12. Fit ("Starting regression..", the credit lines, "Finished regression").
    // 13. Non-convergence is fatal; otherwise write the text report.
    // 14. "Regression performed OK"; read the whole input file.
    // 15. Add the result headers and the two history lines.
    // 16. Write the output file.
    // 17. "Regression results written to HAR file " + OutputFile.

    // 18-19. The elapsed time, the end pause and a clean exit.
    ReportElapsed(run, out);
    EndPause(out, in);
  } catch (const ProgramExit& exit) {
    if (exit.fatal_message()) out << "\nFatal Error: " << *exit.fatal_message() << '\n';
    EndPause(out, in);
    status = exit.status();
  }
  out.flush();
  return status;
}

}  // namespace olsfit
