// olsfit_bench: the whole program on a large job, stage by stage, beside
// numpy's least squares on the same design.
//
//   olsfit_bench [--obs N] [--columns C] [--repeat R] [--python PATH]
//                [--no-numpy] [--growth G] [work directory]
//
// Writes a job of N observations (default 1,000,000) with C - 20 real and 2
// categorical explanatory variables of 10 and 12 levels, so C design columns
// (default 40) and the constant term, into the work directory (default: a
// fresh directory under /tmp, removed at the end), runs the program on it R
// times (default 1) and prints the time of each stage, the whole run's time
// (reading and writing included, the output's sync to disk too) and its peak
// memory as a multiple of the input's size. The program's fit stage also
// forms the fitted values and the summary's sums, so the decomposition and
// the refinement are then timed alone, R times, on the design the program
// builds from the job. With --growth G it finally runs R times more on G
// times the observations and prints how the time and the memory grew.
//
// Before that, it writes the same design (the constant column first) and the
// explained variable as raw little-endian doubles and times
// numpy.linalg.lstsq alone on them, R times, in one single-threaded python
// process, then LAPACK's dgeqrf through SciPy (the R factor alone) and the
// normal equations (gemm and Cholesky), the floor of N·p² work; the ratios of
// the whole run, of the fit stage and of its decomposition and refinement
// alone to dgeqrf are printed, and numpy's estimates are checked against the
// program's. Without python or numpy that part is reported missing and the
// rest still stands. The python process is run without OPENBLAS_CORETYPE and
// OPENBLAS_L2_SIZE, which some machines set to hold older OpenBLAS builds to
// a safe kernel and which slow a current one; the kernel it then runs is
// printed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "examples/seeded_random.h"
#include "har/har_data.h"
#include "har/har_edit.h"
#include "har/har_reader.h"
#include "har/har_writer.h"
#include "numeric/least_squares.h"
#include "regression/design_matrix.h"
#include "regression/input_headers.h"
#include "regression/job_contract.h"
#include "regression/olsfit_run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kCategorical = 2;
constexpr std::array<int, kCategorical> kLevels = {10, 12};
// Design columns of the categorical variables: k - 1 each.
constexpr int kDummyColumns = (kLevels[0] - 1) + (kLevels[1] - 1);
constexpr uint64_t kSeed = 7;

struct Options {
  int32_t nobs = 1000000;
  int columns = 40;
  int repeat = 1;
  std::string python;  // empty: python3, then /usr/bin/python3
  bool numpy = true;
  int growth = 0;  // when > 1, a further run on that many times the observations
  std::optional<fs::path> dir;
};

using Random = olsfit::SeededRandom;

// The job's observations one at a time, the same sequence on every pass, so
// that the design for numpy is made again after the run instead of being held
// through it (it would count in the run's peak memory).
class JobStream {
 public:
  explicit JobStream(int reals) : random_(kSeed), beta_(static_cast<size_t>(reals)) {
    for (double& b : beta_) b = random_.Normal();
  }

  // The real variables' values as stored (singles), the categorical levels
  // and the explained variable.
  void Next(std::span<float> x, std::array<int, kCategorical>& levels, float& y) {
    double sum = 5.0;
    for (size_t j = 0; j < beta_.size(); ++j) {
      const double v = 10.0 + 3.0 * random_.Normal();
      x[j] = static_cast<float>(v);
      sum += beta_[j] * v;
    }
    for (int c = 0; c < kCategorical; ++c) {
      const int level = 1 + static_cast<int>(random_.Uniform() * kLevels[static_cast<size_t>(c)]);
      levels[static_cast<size_t>(c)] = level;
      sum += 0.5 * level * (c + 1);
    }
    y = static_cast<float>(sum + 2.0 * random_.Normal());
  }

 private:
  Random random_;
  std::vector<double> beta_;
};

bool Check(bool ok, const std::string& msg) {
  if (!ok) std::cerr << msg << '\n';
  return ok;
}

bool AddReal(olsfit::THarData& data, const std::string& name, std::initializer_list<int32_t> sizes,
             const std::vector<float>& values) {
  olsfit::PHeadRec head;
  std::string msg;
  if (!Check(olsfit::CreateUnLabelledRE(head, name, name + " of the benchmark job",
                                        static_cast<int32_t>(sizes.size()),
                                        olsfit::MakeDims7(sizes), true, msg),
             msg)) {
    return false;
  }
  auto target = head->HeadMat.Values();
  std::copy(values.begin(), values.end(), target.begin());
  return Check(olsfit::AddHeaderNil(&data, head, msg), msg);
}

bool WriteJob(const Options& options, const std::string& path) {
  const int reals = options.columns - kDummyColumns;
  const int nvar = reals + kCategorical;
  const auto nobs = static_cast<size_t>(options.nobs);
  std::vector<float> rhs(nobs * static_cast<size_t>(nvar));
  std::vector<float> lhs(nobs);
  {
    JobStream stream(reals);
    std::vector<float> x(static_cast<size_t>(reals));
    std::array<int, kCategorical> levels{};
    for (size_t i = 0; i < nobs; ++i) {
      stream.Next(x, levels, lhs[i]);
      for (size_t j = 0; j < x.size(); ++j) rhs[j * nobs + i] = x[j];
      for (size_t c = 0; c < levels.size(); ++c) {
        rhs[(x.size() + c) * nobs + i] = static_cast<float>(levels[c]);
      }
    }
  }
  std::vector<float> vsiz(static_cast<size_t>(nvar), 0.0f);
  for (int c = 0; c < kCategorical; ++c) {
    vsiz[static_cast<size_t>(reals + c)] = static_cast<float>(kLevels[static_cast<size_t>(c)]);
  }

  olsfit::PHarData data;
  std::string msg;
  if (!Check(olsfit::NewHarData(data, msg), msg)) return false;
  olsfit::PStrVec names;
  if (!Check(olsfit::AllocPStrVec(names, nvar, msg), msg)) return false;
  for (int j = 1; j <= nvar; ++j) {
    (*names)[static_cast<size_t>(j)] =
        j <= reals ? "x" + std::to_string(j) : "cat" + std::to_string(j - reals);
  }
  olsfit::PHeadRec rvar;
  return AddReal(*data, "CTRL", {3},
                 {static_cast<float>(options.nobs), static_cast<float>(nvar), 1.0f}) &&
         AddReal(*data, "VSIZ", {nvar}, vsiz) && AddReal(*data, "RHS", {options.nobs, nvar}, rhs) &&
         Check(olsfit::Create1C(rvar, "RVAR", "Variable names", names, nvar, 12, msg), msg) &&
         Check(olsfit::AddHeaderNil(data.get(), rvar, msg), msg) &&
         AddReal(*data, "LHS", {options.nobs}, lhs) &&
         Check(olsfit::WriteHarFile(path, "olsfit_bench", "benchmark", msg, data.get()), msg);
}

// The design as numpy is given it: one row per observation, the constant
// column first, then the design columns in the program's order (the real
// variables, then the dummies of levels 2..k of each categorical variable);
// and y. Raw little-endian doubles, as this machine stores them.
static_assert(std::endian::native == std::endian::little);
bool WriteDesignForNumpy(const Options& options, const std::string& design_path,
                         const std::string& y_path) {
  const int reals = options.columns - kDummyColumns;
  std::ofstream design(design_path, std::ios::binary);
  std::ofstream ys(y_path, std::ios::binary);
  JobStream stream(reals);
  std::vector<float> x(static_cast<size_t>(reals));
  std::array<int, kCategorical> levels{};
  std::vector<double> row(static_cast<size_t>(options.columns) + 1);
  for (int32_t i = 0; i < options.nobs; ++i) {
    float y = 0.0f;
    stream.Next(x, levels, y);
    std::fill(row.begin(), row.end(), 0.0);
    row[0] = 1.0;
    for (size_t j = 0; j < x.size(); ++j) row[1 + j] = x[j];
    size_t base = 1 + x.size();
    for (size_t c = 0; c < levels.size(); ++c) {
      if (levels[c] > 1) row[base + static_cast<size_t>(levels[c]) - 2] = 1.0;
      base += static_cast<size_t>(kLevels[c]) - 1;
    }
    const double yd = y;
    design.write(reinterpret_cast<const char*>(row.data()),
                 static_cast<std::streamsize>(row.size() * sizeof(double)));
    ys.write(reinterpret_cast<const char*>(&yd), sizeof yd);
  }
  design.close();
  ys.close();
  return Check(design.good() && ys.good(), "cannot write the design for numpy");
}

// The program's estimates in the design's column order, constant first, read
// back from its output (stored as singles).
std::vector<double> ProgramEstimates(const Options& options, const std::string& output) {
  std::vector<double> b;
  olsfit::PHeadRec beta;
  olsfit::PHeadRec cnst;
  std::string msg;
  if (!Check(olsfit::ReadHeaderFromHarFile(output, "BETA", false, beta, msg), msg) ||
      !Check(olsfit::ReadHeaderFromHarFile(output, "CNST", false, cnst, msg), msg) || !beta ||
      !cnst) {
    return b;
  }
  const int reals = options.columns - kDummyColumns;
  b.push_back(cnst->HeadMat.Elem(1));
  for (int j = 1; j <= reals; ++j) b.push_back(beta->HeadMat.Elem(j, 1, 1));
  for (int c = 0; c < kCategorical; ++c) {
    for (int level = 2; level <= kLevels[static_cast<size_t>(c)]; ++level) {
      b.push_back(beta->HeadMat.Elem(reals + 1 + c, level, 1));
    }
  }
  return b;
}

constexpr std::string_view kLstsqScript = R"(import sys, time, ctypes
try:
    import numpy as np
except Exception:
    print("numpy missing")
    sys.exit(3)
n, p, repeat = (int(v) for v in sys.argv[1:4])
a = np.fromfile("design.f64", dtype="<f8").reshape(n, p)
y = np.fromfile("y.f64", dtype="<f8")
core = "unknown"
try:
    for line in open("/proc/self/maps"):
        if "openblas" in line:
            lib = ctypes.CDLL(line.split()[-1])
            lib.openblas_get_corename.restype = ctypes.c_char_p
            core = lib.openblas_get_corename().decode()
            break
except Exception:
    pass
try:
    import threadpoolctl
    for info in threadpoolctl.threadpool_info():
        if info.get("internal_api") == "openblas":
            core = info.get("architecture") or core
except Exception:
    pass
print("numpy", np.__version__, core)
for _ in range(repeat):
    start = time.perf_counter()
    x = np.linalg.lstsq(a, y, rcond=None)[0]
    print("lstsq", time.perf_counter() - start)
x.astype("<f8").tofile("numpy-estimates.f64")
try:
    from scipy.linalg import lapack
    for _ in range(repeat):
        af = np.asfortranarray(a)
        start = time.perf_counter()
        lapack.dgeqrf(af, overwrite_a=1)
        print("dgeqrf", time.perf_counter() - start)
except Exception:
    pass
for _ in range(repeat):
    start = time.perf_counter()
    g = a.T @ a
    c = np.linalg.cholesky(g)
    z = np.linalg.solve(c, a.T @ y)
    np.linalg.solve(c.T, z)
    print("normal", time.perf_counter() - start)
)";

struct NumpyResult {
  std::string python;
  std::string version;
  std::string core;
  std::vector<double> seconds;
  std::vector<double> dgeqrf_seconds;  // SciPy's LAPACK dgeqrf, R factor only
  std::vector<double> normal_seconds;  // normal equations: gemm and Cholesky
  std::vector<double> estimates;
};

// Runs the script with one interpreter; the status is the script's, 127 when
// the interpreter cannot be started.
int RunLstsq(const std::string& python, const Options& options, std::string& text) {
  const std::string command =
      "env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS=1 " + python +
      " lstsq.py " + std::to_string(options.nobs) + " " + std::to_string(options.columns + 1) +
      " " + std::to_string(options.repeat) + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return 127;
  std::array<char, 4096> buffer{};
  text.clear();
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    text.append(buffer.data(), got);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::optional<NumpyResult> TimeNumpy(const Options& options, std::string& why_not) {
  {
    std::ofstream script("lstsq.py");
    script << kLstsqScript;
  }
  const std::vector<std::string> candidates =
      options.python.empty() ? std::vector<std::string>{"python3", "/usr/bin/python3"}
                             : std::vector<std::string>{options.python};
  why_not = "no python3 found";
  for (const std::string& python : candidates) {
    std::string text;
    const int status = RunLstsq(python, options, text);
    if (status == 127) continue;
    if (status == 3) {
      why_not = "numpy missing for " + python;
      continue;
    }
    if (status != 0) {
      why_not = python + " failed: " + text;
      return std::nullopt;
    }
    NumpyResult result;
    result.python = python;
    std::istringstream lines(text);
    std::string word;
    while (lines >> word) {
      if (word == "numpy") {
        lines >> result.version >> result.core;
      } else if (word == "lstsq") {
        double s = 0;
        lines >> s;
        result.seconds.push_back(s);
      } else if (word == "dgeqrf" || word == "normal") {
        double s = 0;
        lines >> s;
        (word == "dgeqrf" ? result.dgeqrf_seconds : result.normal_seconds).push_back(s);
      }
    }
    std::ifstream estimates("numpy-estimates.f64", std::ios::binary);
    double v = 0;
    while (estimates.read(reinterpret_cast<char*>(&v), sizeof v)) result.estimates.push_back(v);
    if (result.seconds.empty()) {
      why_not = python + " gave no time: " + text;
      return std::nullopt;
    }
    return result;
  }
  return std::nullopt;
}

// Peak resident memory of the process in KB (VmHWM), and a reset of it so
// that each run is measured without the job's generation or an earlier run.
int64_t PeakMemoryKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

bool ResetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return clear.good();
}

struct RunFigures {
  std::map<std::string, double> seconds;
  double whole = 0;
  double cpu = 0;  // user and system time of the process during the run
  double peak_mb = 0;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

bool RunProgram(std::vector<std::string>& order, RunFigures& figures, bool& reset) {
  reset = ResetPeakMemory();
  const double cpu_start = CpuSeconds();
  auto last = Clock::now();
  const auto start = last;
  const olsfit::StageObserver observer = [&](std::string_view stage) {
    const auto now = Clock::now();
    const std::string name(stage);
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    figures.seconds[name] += std::chrono::duration<double>(now - last).count();
    last = now;
  };
  std::ostringstream console;
  std::istringstream no_input;
  const std::vector<std::string> args = {"job.har", "job-out.har"};
  const int status = olsfit::RunOlsfit(args, console, no_input, observer);
  figures.whole = std::chrono::duration<double>(Clock::now() - start).count();
  figures.cpu = CpuSeconds() - cpu_start;
  figures.peak_mb = static_cast<double>(PeakMemoryKB()) / 1024.0;
  if (status != 0) std::cerr << console.str();
  return status == 0;
}

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int k = 1; k < argc; ++k) {
    const std::string_view arg = argv[k];
    const auto value = [&]() -> const char* { return k + 1 < argc ? argv[++k] : nullptr; };
    if (arg == "--obs" || arg == "--columns" || arg == "--repeat") {
      const char* v = value();
      if (v == nullptr) return false;
      const long n = std::strtol(v, nullptr, 10);
      if (arg == "--obs") {
        options.nobs = static_cast<int32_t>(std::clamp<int64_t>(n, 0, olsfit::kMaxObservations));
      }
      if (arg == "--columns") options.columns = static_cast<int>(std::clamp(n, 0L, 100000L));
      if (arg == "--repeat") options.repeat = static_cast<int>(std::clamp(n, 0L, 100L));
    } else if (arg == "--python") {
      const char* v = value();
      if (v == nullptr) return false;
      options.python = v;
    } else if (arg == "--no-numpy") {
      options.numpy = false;
    } else if (arg == "--growth") {
      const char* v = value();
      if (v == nullptr) return false;
      options.growth = static_cast<int>(std::clamp(std::strtol(v, nullptr, 10), 0L, 1000L));
    } else if (!arg.empty() && arg[0] != '-' && !options.dir) {
      options.dir = fs::path(arg);
    } else {
      return false;
    }
  }
  // At least one real variable beside the two categorical ones; the number
  // of observations as CTRL can hold it exactly (a single).
  return options.columns > kDummyColumns && options.nobs >= 1 && options.repeat >= 1;
}

// The decomposition and the refinement alone (MultipleFit), R times, on the
// design the program builds from the job: the program's fit stage also forms
// the fitted values and the summary's sums, each a pass over the design.
// Empty if the job cannot be read or fitted.
std::vector<double> TimeDecompositionAndRefinement(const Options& options) {
  const int nrhsvar = options.columns - kDummyColumns + kCategorical;
  std::ostringstream console;
  std::vector<double> seconds;
  try {
    const std::string job = "job.har";
    const olsfit::RealHeader vsiz = olsfit::ReadRealVector(
        console, job, olsfit::kVariableKindsHeader, nrhsvar, nrhsvar, true);
    olsfit::RealHeader rhs =
        olsfit::ReadRealMatrix(console, job, olsfit::kExplanatoryHeader, options.nobs, nrhsvar);
    olsfit::TStrVector names;
    olsfit::MakeStrVector(names, nrhsvar);
    olsfit::ReadStringVector(console, job, olsfit::kVariableNamesHeader, nrhsvar, nrhsvar, names);
    const olsfit::VariableCounts counts =
        olsfit::ListVariables(console, nrhsvar, names, vsiz.values);
    olsfit::DesignMatrix design;
    olsfit::BuildDesignMatrix(nrhsvar, options.nobs, names, vsiz.values, rhs.values,
                              counts.NExpVar, design,
                              std::shared_ptr<const void>(std::move(rhs.head)));
    const olsfit::RealHeader lhs = olsfit::ReadRealVector(
        console, job, olsfit::kExplainedHeader, options.nobs, options.nobs, false);
    olsfit::TVector y;
    olsfit::MakeVector(y, options.nobs);
    for (int32_t i = 1; i <= options.nobs; ++i) y[i] = lhs.values[static_cast<size_t>(i - 1)];
    const int nvar = static_cast<int>(counts.NExpVar);
    for (int r = 0; r < options.repeat; ++r) {
      olsfit::TVector b;
      olsfit::TMatrix v;
      olsfit::TVector residuals;
      olsfit::MakeVector(b, nvar);
      olsfit::MakeMatrix(v, nvar, nvar);
      int rank = 0;
      const auto start = Clock::now();
      const int status =
          olsfit::MultipleFit(design.U, y, options.nobs, nvar, true, b, v, &residuals, &rank);
      seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      if (status != olsfit::kMatOk) return {};
    }
  } catch (...) {
    std::cerr << console.str();
    return {};
  }
  return seconds;
}

std::string Range(const std::vector<double>& values, const char* format) {
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, format, *lo);
  std::string out = text;
  if (*hi != *lo) {
    std::snprintf(text, sizeof text, format, *hi);
    out += " - ";
    out += text;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Some machines set these to hold OpenBLAS to an older kernel; the program
  // and the numpy anchor both run with the kernel OpenBLAS picks for the
  // processor, so the bench starts again without them.
  if (std::getenv("OPENBLAS_CORETYPE") != nullptr || std::getenv("OPENBLAS_L2_SIZE") != nullptr) {
    ::unsetenv("OPENBLAS_CORETYPE");
    ::unsetenv("OPENBLAS_L2_SIZE");
    ::execv("/proc/self/exe", argv);
    std::perror("olsfit_bench: cannot start again without OPENBLAS_CORETYPE");
    return 1;
  }
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << "usage: olsfit_bench [--obs N (1.." << olsfit::kMaxObservations
              << ")] [--columns C (> " << kDummyColumns
              << ")] [--repeat R] [--python PATH] [--no-numpy] [--growth G] [work directory]\n";
    return 2;
  }
  const fs::path dir =
      options.dir ? *options.dir
                  : fs::temp_directory_path() / ("olsfit_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);

  const int reals = options.columns - kDummyColumns;
  const auto generation_start = Clock::now();
  if (!WriteJob(options, "job.har")) return 1;
  const auto input_bytes = static_cast<double>(fs::file_size("job.har"));
  std::printf(
      "job: %d observations, %d real and %d categorical variables (%d and %d levels): %d design "
      "columns and the constant; input %.1f MiB, written in %.2f s\n",
      options.nobs, reals, kCategorical, kLevels[0], kLevels[1], options.columns,
      input_bytes / 1048576.0,
      std::chrono::duration<double>(Clock::now() - generation_start).count());

  std::vector<std::string> order;
  std::vector<RunFigures> runs;
  bool reset = true;
  for (int r = 0; r < options.repeat; ++r) {
    RunFigures figures;
    bool this_reset = false;
    if (!RunProgram(order, figures, this_reset)) return 1;
    reset = reset && this_reset;
    runs.push_back(figures);
  }

  std::printf("%-18s", "stage (s)");
  for (size_t r = 0; r < runs.size(); ++r)
    std::printf(" %8s", ("run " + std::to_string(r + 1)).c_str());
  std::printf("\n");
  for (const std::string& name : order) {
    std::printf("%-18s", name.c_str());
    for (const RunFigures& run : runs) std::printf(" %8.3f", run.seconds.at(name));
    std::printf("\n");
  }
  std::printf("%-18s", "whole run");
  for (const RunFigures& run : runs) std::printf(" %8.3f", run.whole);
  std::printf("\n%-18s", "  of it CPU");
  for (const RunFigures& run : runs) std::printf(" %8.3f", run.cpu);
  std::printf("\n%-18s", "peak memory (MiB)");
  for (const RunFigures& run : runs) std::printf(" %8.1f", run.peak_mb);
  std::printf("%s\n", reset ? "" : " (including the job's generation)");

  // Nothing of the size of the design is held in double: the run's memory
  // is the input's data, the output's and a few vectors of one value per
  // observation.
  double peak_mb = 0;
  for (const RunFigures& run : runs) peak_mb = std::max(peak_mb, run.peak_mb);
  const double input_mb = input_bytes / 1048576.0;
  std::printf("peak / input       %8.2f   (peak %.1f MiB, input %.1f MiB)\n", peak_mb / input_mb,
              peak_mb, input_mb);
  std::printf("output file        %8.1f MiB\n",
              static_cast<double>(fs::file_size("job-out.har")) / 1048576.0);
  // The program's fit stage holds the passes after the fit as well; the
  // decomposition and the refinement are timed alone too, on the same design.
  const std::vector<double> core = TimeDecompositionAndRefinement(options);
  std::printf("%-18s", "decomp + refine");
  for (double s : core) std::printf(" %8.3f", s);
  std::printf("%s\n", core.empty() ? " not timed: the job could not be fitted"
                                    : "   (of the fit stage, MultipleFit alone)");

  if (options.numpy) {
    std::string why_not;
    std::optional<NumpyResult> numpy;
    if (WriteDesignForNumpy(options, "design.f64", "y.f64")) {
      numpy = TimeNumpy(options, why_not);
    } else {
      why_not = "design not written";
    }
    fs::remove("design.f64");
    fs::remove("y.f64");
    if (!numpy) {
      std::printf("numpy lstsq        not timed: %s\n", why_not.c_str());
    } else {
      std::printf("numpy lstsq (s)   ");
      for (double s : numpy->seconds) std::printf(" %8.3f", s);
      std::printf("   (%s, numpy %s, OpenBLAS kernel %s, one thread)\n", numpy->python.c_str(),
                  numpy->version.c_str(), numpy->core.c_str());
      std::vector<double> ratios;
      std::vector<double> wholes;
      for (const RunFigures& run : runs) wholes.push_back(run.whole);
      for (size_t r = 0; r < runs.size() && r < numpy->seconds.size(); ++r) {
        ratios.push_back(runs[r].whole / numpy->seconds[r]);
      }
      std::printf("whole run / numpy  %s   (whole run %s s, numpy %s s)\n",
                  Range(ratios, "%.2f").c_str(), Range(wholes, "%.3f").c_str(),
                  Range(numpy->seconds, "%.3f").c_str());
      auto row = [](const char* name, const std::vector<double>& seconds) {
        std::printf("%-18s", name);
        for (double s : seconds) std::printf(" %8.3f", s);
        std::printf("\n");
      };
      if (!numpy->dgeqrf_seconds.empty()) {
        row("LAPACK dgeqrf (s)", numpy->dgeqrf_seconds);
        std::vector<double> fits;
        for (const RunFigures& run : runs) fits.push_back(run.seconds.at("fit"));
        const double best_qr =
            *std::min_element(numpy->dgeqrf_seconds.begin(), numpy->dgeqrf_seconds.end());
        std::vector<double> fit_ratio, whole_ratio;
        for (size_t r = 0; r < runs.size(); ++r) {
          fit_ratio.push_back(fits[r] / best_qr);
          whole_ratio.push_back(wholes[r] / best_qr);
        }
        std::printf("fit / dgeqrf       %s   (fit %s s against dgeqrf's best %.3f s)\n",
                    Range(fit_ratio, "%.2f").c_str(), Range(fits, "%.3f").c_str(), best_qr);
        if (!core.empty()) {
          std::vector<double> core_ratio;
          for (double s : core) core_ratio.push_back(s / best_qr);
          std::printf("decomp+refine / dgeqrf %s\n", Range(core_ratio, "%.2f").c_str());
        }
        std::printf("whole run / dgeqrf %s\n", Range(whole_ratio, "%.2f").c_str());
      } else {
        std::printf("LAPACK dgeqrf      not timed: SciPy missing\n");
      }
      if (!numpy->normal_seconds.empty()) row("normal equations", numpy->normal_seconds);
      const std::vector<double> ours = ProgramEstimates(options, "job-out.har");
      if (ours.size() == numpy->estimates.size() && !ours.empty()) {
        double worst = 0;
        for (size_t k = 0; k < ours.size(); ++k) {
          const double scale = std::max(std::fabs(numpy->estimates[k]), 1e-3);
          worst = std::max(worst, std::fabs(ours[k] - numpy->estimates[k]) / scale);
        }
        std::printf(
            "estimates          largest relative difference from numpy's %.1e "
            "(the program stores singles)\n",
            worst);
      } else {
        std::printf("estimates          not compared (%zu from the program, %zu from numpy)\n",
                    ours.size(), numpy->estimates.size());
      }
    }
    fs::remove("lstsq.py");
    fs::remove("numpy-estimates.f64");
  }
  if (options.growth > 1) {
    // The same job with G times the observations, run as often as the first:
    // the growth of the whole run's time, fastest against fastest and first
    // against first (a first run in a process takes its memory fresh from the
    // system, which costs far more on some machines than the memory a process
    // has freed and takes again), and the peak memory against the input.
    Options larger = options;
    larger.nobs = static_cast<int32_t>(
        std::min<int64_t>(int64_t{options.nobs} * options.growth, olsfit::kMaxObservations));
    if (!WriteJob(larger, "job.har")) return 1;
    const double larger_mb = static_cast<double>(fs::file_size("job.har")) / 1048576.0;
    std::vector<RunFigures> larger_runs;
    for (int r = 0; r < options.repeat; ++r) {
      std::vector<std::string> larger_order;
      RunFigures figures;
      bool larger_reset = false;
      if (!RunProgram(larger_order, figures, larger_reset)) return 1;
      larger_runs.push_back(figures);
    }
    const auto fastest_of = [](const std::vector<RunFigures>& all) {
      return *std::min_element(all.begin(), all.end(), [](const RunFigures& a, const RunFigures& b) {
        return a.whole < b.whole;
      });
    };
    const RunFigures fastest = fastest_of(runs);
    const RunFigures larger_fastest = fastest_of(larger_runs);
    double larger_peak_mb = 0;
    for (const RunFigures& run : larger_runs) {
      larger_peak_mb = std::max(larger_peak_mb, run.peak_mb);
    }
    const double scale = static_cast<double>(larger.nobs) / options.nobs;
    std::printf("growth             %d observations (%.2f x), input %.1f MiB, %d run(s): fastest "
                "whole run %.3f s, %.2f x the fastest above (fit %.3f s, %.2f x); first run %.3f "
                "s, %.2f x the first above; peak %.1f MiB, %.2f x the input\n",
                larger.nobs, scale, larger_mb, options.repeat, larger_fastest.whole,
                larger_fastest.whole / fastest.whole, larger_fastest.seconds.at("fit"),
                larger_fastest.seconds.at("fit") / fastest.seconds.at("fit"),
                larger_runs.front().whole, larger_runs.front().whole / runs.front().whole,
                larger_peak_mb, larger_peak_mb / larger_mb);
    fs::remove("job.har");
    fs::remove("job-out.har");
  }
  if (!options.dir) {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
  }
  return 0;
}
