#include "regression/olsfit_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <istream>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "har/har_edit.h"
#include "har/har_reader.h"
#include "har/har_writer.h"
#include "numeric/fmath.h"
#include "numeric/models.h"
#include "recordfile/record_file.h"
#include "recordfile/record_reader.h"
#include "regression/result_headers.h"
#include "regression/text_report.h"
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
  struct stat st {};
  if (::stat(run.InputFile.c_str(), &st) != 0) {
    FatalError("Cannot locate file: " + run.InputFile + ": " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) FatalError(run.InputFile + " is a directory, not a HAR file");
  // A file that cannot be read is not called "not a HAR file".
  if (const int fd = ::open(run.InputFile.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
    FatalError("Cannot read file: " + run.InputFile + ": " + std::strerror(errno));
  } else {
    ::close(fd);
  }
  // The record layer's own reason is not shown: to the user the file is
  // simply not a HAR file.
  std::string msg;
  if (!IsLaheyFile(run.InputFile, msg)) FatalError(run.InputFile + " is not a HAR file.");
}

namespace fs = std::filesystem;

constexpr std::string_view kOutOfMemoryMessage = "Not enough memory to complete the regression";

void Mark(const StageObserver& observer, std::string_view stage) {
  if (observer) observer(stage);
}

// Whether path names the report file, now or once the report is written.
bool IsReportFile(const std::string& path, const fs::path& report) {
  std::error_code ec;
  if (fs::exists(path, ec) && fs::exists(report, ec)) {
    const bool same = fs::equivalent(path, report, ec);
    return !ec && same;
  }
  std::error_code ec1;
  std::error_code ec2;
  const fs::path a = fs::weakly_canonical(fs::absolute(path, ec1), ec1);
  const fs::path b = fs::weakly_canonical(fs::absolute(report, ec2), ec2);
  return !ec1 && !ec2 && a == b;
}

// The report is written once the fit is done, before the whole input is read
// again and before the output is written: as the input it would be
// destroyed before it is read, as the output it would be replaced by the HAR
// file.
void RefuseReportFileNames(const RunState& run) {
  const fs::path report = ReportFileName(kReportDataName);
  if (IsReportFile(run.InputFile, report)) {
    FatalError("Input file " + run.InputFile + " is the text report file " + report.string() +
               " that this run overwrites");
  }
  if (IsReportFile(run.OutputFile, report)) {
    FatalError("Output file " + run.OutputFile + " is the text report file " + report.string() +
               " that this run also writes");
  }
}

void ReadControl(std::ostream& out, RunState& run) {
  const RealHeader ctrl = ReadRealVector(out, run.InputFile, kControlHeader, 3, 3, true);
  run.NObs = ctrl.IntegerAt(1);
  run.NRHSVar = ctrl.IntegerAt(2);
  run.ConstFlag = ctrl.IntegerAt(3);
  out << "NObs=" << run.NObs << '\n' << "NRHSVar=" << run.NRHSVar << '\n';
  // Without observations the fit would have nothing to work on and still
  // report success.
  if (run.NObs < 1) FatalError("Number of observations must be >0");
  if (run.NRHSVar < 1) FatalError("Number of explanatory variables must be >0");
  if (run.ConstFlag < 0) {
    FatalError("Constant field in CTRL field is negative: should be 0 or 1");
  }
  if (run.ConstFlag > 1) FatalError("Constant field in CTRL field is >1 : should be 0 or 1");
  out << (run.ConstFlag == 1 ? "Regression will include a constant term."
                             : "Regression will NOT include a constant term.")
      << '\n';
  out << "Finished checking values of CTRL vector.\n";
}

// The names of the design columns that hold no nonzero value (typically a
// category level no observation has).
std::vector<std::string> AllZeroColumns(const RunState& run) {
  std::vector<std::string> names;
  constexpr std::size_t kBlock = 4096;
  std::vector<double> block(kBlock);
  const auto nobs = static_cast<std::size_t>(run.NObs);
  for (int c = 1; c <= run.Counts.NExpVar; ++c) {
    bool all_zero = true;
    ForEachBlock(run.Design.U, c, nobs, block, [&](std::size_t, std::span<const double> part) {
      all_zero = all_zero &&
                 std::all_of(part.begin(), part.end(), [](double value) { return value == 0.0; });
    });
    if (all_zero) names.push_back(run.Design.ColNames[static_cast<std::size_t>(c)]);
  }
  return names;
}

// A direction the fit dropped is not estimated, and the summary counts
// degrees of freedom without it: the user is told, once, and which empty
// columns caused it where there are any.
void WarnOfDroppedDirections(std::ostream& out, const RunState& run) {
  const int parameters = run.Model.LastParamIndex() - run.Model.FirstParamIndex() + 1;
  const int dropped = parameters - run.Summary.Npar;
  if (dropped <= 0) return;
  out << "Warning: the design determines only " << run.Summary.Npar << " of its " << parameters
      << " parameters: " << dropped << (dropped == 1 ? " direction was" : " directions were")
      << " dropped and the degrees of freedom count the " << run.Summary.Npar << " kept";
  const std::vector<std::string> empty = AllZeroColumns(run);
  if (!empty.empty()) {
    out << "; all-zero column" << (empty.size() == 1 ? "" : "s") << ":";
    for (const auto& name : empty) out << ' ' << name;
  }
  out << '\n';
}

void Fit(std::ostream& out, RunState& run) {
  run.ModelArgs[0] = static_cast<double>(run.Counts.NExpVar);
  run.ModelArgs[1] = run.ConstFlag;
  run.Model = SelectModel(1, 0, run.ModelArgs);
  out << "Model Initialized\n";

  MakeVector(run.Theta, run.Model.VarianceParamCount());
  MakeVector(run.B, run.Model.LastParamIndex());
  MakeMatrix(run.V, run.Model.LastParamIndex(), run.Model.LastParamIndex());
  MakeVector(run.Ycalc, run.NObs);
  MakeVector(run.S, run.NObs);

  out << "Starting regression..\n"
      << "SVD least squares and special functions:\n"
      << "this project's own numerical routines.\n";
  out.flush();
  const TVector no_x;
  const TVector no_bounds;
  run.FitStatus =
      FitRegression(run.Model, no_x, run.Design.U, run.Y, run.NObs, true, 1, 0.1, run.Theta, run.B,
                    no_bounds, no_bounds, run.V, run.Ycalc, run.S, run.Summary);
  out << "Finished regression\n";
  if (run.FitStatus == kMatOk) WarnOfDroppedDirections(out, run);
}

// The reader's console warning for a header it had to leave out, noting
// that it did.
class SkipNotingReporter : public ConsoleReadReporter {
 public:
  using ConsoleReadReporter::ConsoleReadReporter;
  void HeaderSkipped(const THeadRecz& head, const std::string& reason) override {
    ConsoleReadReporter::HeaderSkipped(head, reason);
    skipped_ = true;
  }
  bool skipped() const { return skipped_; }

 private:
  bool skipped_ = false;
};

// The whole input file into HarData, to be copied to the output.
void ReadWholeInput(RunState& run) {
  bool had_bad_headers = false;
  std::string msg;
  SkipNotingReporter reporter(run.InputFile);
  const bool read =
      ReadHarFile(run.InputFile, run.HarData, false, false, had_bad_headers, reporter, msg);
  std::cout.flush();
  if (!read) FatalError(msg);
  // A header left out here would be missing from the output, and from the
  // input too when the output replaces it.
  if (reporter.skipped()) {
    FatalError("Not enough memory to read every header of " + run.InputFile +
               ": the output file would lack the header named in the warning above");
  }
}

void ReleaseFitInputs(RunState& run) {
  run.Design.U = CodedDesign{};
  MakeVector(run.S, -1);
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
  // The writer's options follow the UseSparse setting (sparse storage for
  // arrays with more than 60% zeros unless the user turned it off): read
  // once, before any timed work.
  LoadUseSparseSetting();
  // The numeric status starts cleared on its own; nothing to do for it.
}

std::string TimeOfDayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  const std::size_t n = std::strftime(text, sizeof text, "%X", &local);
  return std::string(text, n);
}

int RunOlsfit(std::span<const std::string> args, std::ostream& out, std::istream& in,
              const StageObserver& observer) {
  StartModules();
  int status = kExitSuccess;
  bool out_of_memory = false;
  try {
    RunState run;
    // The clock starts after the modules, so their start-up is not timed.
    run.StartTicks = TickCount();
    // Two arguments, and an input that is a record file of either layout.
    CheckArguments(args, run, out);
    CheckInputFile(run);
    RefuseReportFileNames(run);

    // CTRL, then the model's arguments.
    ReadControl(out, run);
    MakeVector(run.ModelArgs, 1);

    // VSIZ, RHS and RVAR.
    run.Vsiz =
        ReadRealVector(out, run.InputFile, kVariableKindsHeader, run.NRHSVar, run.NRHSVar, true);
    run.Rhs = ReadRealMatrix(out, run.InputFile, kExplanatoryHeader, run.NObs, run.NRHSVar);
    MakeStrVector(run.RVarNames, run.NRHSVar);
    ReadStringVector(out, run.InputFile, kVariableNamesHeader, run.NRHSVar, run.NRHSVar,
                     run.RVarNames);
    Mark(observer, "read headers");

    // The variable listing and the design matrix.
    run.Counts = ListVariables(out, run.NRHSVar, run.RVarNames, run.Vsiz.values);
    // The design reads RHS where the reader put it, and keeps it until the
    // fit is done.
    BuildDesignMatrix(run.NRHSVar, run.NObs, run.RVarNames, run.Vsiz.values, run.Rhs.values,
                      run.Counts.NExpVar, run.Design,
                      std::shared_ptr<const void>(std::move(run.Rhs.head)));
    run.Rhs = RealHeader{};
    run.Vsiz = RealHeader{};
    Mark(observer, "design matrix");

    // LHS into Y.
    MakeVector(run.Y, run.NObs);
    {
      const RealHeader lhs =
          ReadRealVector(out, run.InputFile, kExplainedHeader, run.NObs, run.NObs, false);
      for (std::size_t i = 1; i <= static_cast<std::size_t>(run.NObs); ++i) {
        run.Y[i] = lhs.values[i - 1];
      }
    }
    Mark(observer, "read headers");

    // The model, its vectors and the fit.
    Fit(out, run);
    Mark(observer, "fit");

    // The text report.
    if (run.FitStatus == kMatNonConvergence) FatalError("Non-convergence of SVD algorithm !");
    WriteTextReport(out, kReportDataName, run.Design.ColNames, run.Summary, run.V, run.B, run.S,
                    run.Ycalc, run.Model, run.ModelArgs, run.Y, run.NObs, kExplainedName);
    // The design matrix is the run's largest block, and the whole input file
    // is about to be held beside the result headers: only the column
    // description of the design is needed from here on.
    ReleaseFitInputs(run);
    Mark(observer, "report");

    // The whole input file, copied to the output.
    out << "Regression performed OK\n";
    out.flush();
    ReadWholeInput(run);
    Mark(observer, "read whole file");

    // The result headers and the history.
    // Y and Ycalc are needed no further than PRED's values: handed over,
    // they are released before the observation labels take their memory.
    AddResultHeaders(out, *run.HarData, run.NRHSVar, run.Counts.MaxCat, run.Design.ColVar,
                     run.Design.ColLevel, run.Design.ColNames, run.RVarNames, run.NObs,
                     std::move(run.Y), run.Model, run.ModelArgs, std::move(run.Ycalc), run.B,
                     run.V, run.Summary);
    const std::vector<std::string> history = {
        "This file was created by the command:",
        std::string(kProgramName) + " " + run.InputFile + " " + run.OutputFile};
    std::string msg;
    if (!AddHistoryLines(run.HarData.get(), history, msg)) FatalError(msg);
    Mark(observer, "add results");

    // The output file, replaced as a whole.
    if (!WriteHarFile(run.OutputFile, std::string(kProgramName), TimeOfDayText(), msg,
                      run.HarData.get(), HarWriteOptionsFromSettings())) {
      FatalError(msg);
    }
    Mark(observer, "write");
    out << "Regression results written to HAR file " << run.OutputFile << '\n';

    // The elapsed time, the end pause and a clean exit.
    ReportElapsed(run, out);
    EndPause(out, in);
  } catch (const ProgramExit& exit) {
    if (exit.fatal_message()) out << "\nFatal Error: " << *exit.fatal_message() << '\n';
    EndPause(out, in);
    status = exit.status();
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  } catch (const std::length_error&) {
    out_of_memory = true;
  }
  // Reported once the unwinding has released the run's data.
  if (out_of_memory) {
    out << "\nFatal Error: " << kOutOfMemoryMessage << '\n';
    EndPause(out, in);
    status = kExitFailure;
  }
  out.flush();
  return status;
}

}  // namespace olsfit
