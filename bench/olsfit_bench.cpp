// olsfit_bench: the whole program on a large job, stage by stage.
//
//   olsfit_bench [work directory]
//
// Writes a job of 1,000,000 observations with 20 real and 2 categorical
// explanatory variables (10 and 12 levels, so 40 design columns) into the
// work directory (default: a fresh directory under /tmp), runs the program on
// it there, and prints the time of each stage and the peak memory of the run.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "har/har_data.h"
#include "har/har_edit.h"
#include "har/har_writer.h"
#include "regression/olsfit_run.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kObservations = 1000000;
constexpr int kRealVariables = 20;
constexpr int kLevels[] = {10, 12};
constexpr uint64_t kSeed = 7;

class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0; }
  double Normal() {
    return std::sqrt(-2.0 * std::log(Uniform())) * std::cos(6.283185307179586 * Uniform());
  }

 private:
  uint64_t state_;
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

bool WriteJob(const std::string& path) {
  constexpr int nvar = kRealVariables + 2;
  Random random(kSeed);
  std::vector<float> rhs(static_cast<size_t>(kObservations) * nvar);
  std::vector<float> lhs(kObservations);
  std::vector<double> beta(kRealVariables);
  for (double& b : beta) b = random.Normal();
  for (int32_t i = 0; i < kObservations; ++i) {
    double y = 5.0;
    for (int j = 0; j < kRealVariables; ++j) {
      const double x = 10.0 + 3.0 * random.Normal();
      rhs[static_cast<size_t>(j) * kObservations + static_cast<size_t>(i)] = static_cast<float>(x);
      y += beta[static_cast<size_t>(j)] * x;
    }
    for (int c = 0; c < 2; ++c) {
      const int level = 1 + static_cast<int>(random.Uniform() * kLevels[c]);
      rhs[static_cast<size_t>(kRealVariables + c) * kObservations + static_cast<size_t>(i)] =
          static_cast<float>(level);
      y += 0.5 * level * (c + 1);
    }
    lhs[static_cast<size_t>(i)] = static_cast<float>(y + 2.0 * random.Normal());
  }
  std::vector<float> vsiz(nvar, 0.0f);
  vsiz[kRealVariables] = kLevels[0];
  vsiz[kRealVariables + 1] = kLevels[1];

  olsfit::PHarData data;
  std::string msg;
  if (!Check(olsfit::NewHarData(data, msg), msg)) return false;
  olsfit::PStrVec names;
  if (!Check(olsfit::AllocPStrVec(names, nvar, msg), msg)) return false;
  for (int j = 1; j <= nvar; ++j) {
    (*names)[static_cast<size_t>(j)] =
        j <= kRealVariables ? "x" + std::to_string(j) : "cat" + std::to_string(j - kRealVariables);
  }
  olsfit::PHeadRec rvar;
  return AddReal(*data, "CTRL", {3}, {static_cast<float>(kObservations), nvar, 1.0f}) &&
         AddReal(*data, "VSIZ", {nvar}, vsiz) &&
         AddReal(*data, "RHS", {kObservations, nvar}, rhs) &&
         Check(olsfit::Create1C(rvar, "RVAR", "Variable names", names, nvar, 12, msg), msg) &&
         Check(olsfit::AddHeaderNil(data.get(), rvar, msg), msg) &&
         AddReal(*data, "LHS", {kObservations}, lhs) &&
         Check(olsfit::WriteHarFile(path, "olsfit_bench", "benchmark", msg, data.get()), msg);
}

// Peak resident memory of the process in KB (VmHWM), and a reset of it so
// that the run is measured without the job's generation.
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

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path dir =
      argc > 1 ? fs::path(argv[1])
               : fs::temp_directory_path() / ("olsfit_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::current_path(dir);

  const auto generation_start = Clock::now();
  if (!WriteJob("job.har")) return 1;
  std::printf(
      "job written: %d observations, %d real and 2 categorical variables, %.1f MB, %.2f s\n",
      kObservations, kRealVariables, static_cast<double>(fs::file_size("job.har")) / 1048576.0,
      std::chrono::duration<double>(Clock::now() - generation_start).count());

  const bool reset = ResetPeakMemory();
  std::map<std::string, double> seconds;
  std::vector<std::string> order;
  auto last = Clock::now();
  const auto start = last;
  const olsfit::StageObserver observer = [&](std::string_view stage) {
    const auto now = Clock::now();
    const std::string name(stage);
    if (!seconds.count(name)) order.push_back(name);
    seconds[name] += std::chrono::duration<double>(now - last).count();
    last = now;
  };
  std::ostringstream console;
  std::istringstream no_input;
  const std::vector<std::string> args = {"job.har", "job-out.har"};
  const int status = olsfit::RunOlsfit(args, console, no_input, observer);
  const double total = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0) {
    std::cerr << console.str();
    return 1;
  }
  for (const std::string& name : order) std::printf("%-16s %8.3f s\n", name.c_str(), seconds[name]);
  std::printf("%-16s %8.3f s\n", "whole run", total);
  std::printf("peak memory      %8.1f MB%s\n", static_cast<double>(PeakMemoryKB()) / 1024.0,
              reset ? "" : " (including the job's generation)");
  std::printf("output file      %8.1f MB\n",
              static_cast<double>(fs::file_size("job-out.har")) / 1048576.0);
  if (argc <= 1) fs::remove_all(dir);
  return 0;
}
