// Writing whole HAR files: a 1,000,000 × 20 real array (FULL), and a
// 1,000,000 × 3 array labelled by a set of a million element names, once
// dense (FULL) and once with one value in ten nonzero (SPSE). Throughput is
// the size of the file written per second, the final sync to the disk
// included (wall-clock time; the CPU time column shows what the code itself
// costs).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "har/har_data.h"
#include "har/har_edit.h"
#include "har/har_writer.h"

namespace olsfit {
namespace {

constexpr int32_t kObservations = 1000000;

PStrVec Names(const char* prefix, int32_t n) {
  auto list = std::make_shared<TStrVec>(static_cast<size_t>(n) + 1);
  for (int32_t i = 1; i <= n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", prefix, static_cast<int>(i));
    (*list)[static_cast<size_t>(i)] = name;
  }
  return list;
}

// A file of one real array of the sizes; element i (file order) nonzero when
// i % every == 0. Labelled when asked: observations and variables.
PHarData MakeFile(int32_t cols, int every, bool labelled) {
  PHarData data;
  PHeadRec head;
  std::string msg;
  TDims7 dims = OnesDims7();
  dims[7] = kObservations;
  dims[6] = cols;
  if (!NewHarData(data, msg) ||
      !CreateUnLabelledRE(head, "DATA", "benchmark data", 2, dims, true, msg)) {
    std::fprintf(stderr, "%s\n", msg.c_str());
    std::abort();
  }
  const auto values = head->HeadMat.Values();
  for (size_t i = 0; i < values.size(); ++i) {
    values[i] = i % static_cast<size_t>(every) == 0 ? static_cast<float>(i % 1000) + 0.5f : 0.0f;
  }
  if (labelled) {
    LabelDimension(*head, 1, "OBS", Names("o", kObservations));
    LabelDimension(*head, 2, "VAR", Names("v", cols));
  }
  if (!AddHeaderNil(data.get(), head, msg)) std::abort();
  return data;
}

std::string OutputPath() {
  std::string name = "har_write_bench_";
  name.append(std::to_string(::getpid())).append(".har");
  return (std::filesystem::temp_directory_path() / name).string();
}

void WriteLoop(benchmark::State& state, THarData* data, const char* expected_storage) {
  const std::string path = OutputPath();
  std::string msg;
  for (auto _ : state) {
    if (!WriteHarFile(path, "bench", "now", msg, data)) {
      state.SkipWithError(msg.c_str());
      break;
    }
  }
  if (data->Headers[1]->StorageMethod != expected_storage) {
    state.SkipWithError("unexpected storage form");
  }
  std::error_code ec;
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path, ec));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
  std::filesystem::remove(path, ec);
}

void BM_WriteFullReal1Mx20(benchmark::State& state) {
  PHarData data = MakeFile(20, 1, false);
  WriteLoop(state, data.get(), "FULL");
}
BENCHMARK(BM_WriteFullReal1Mx20)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteLabelledFull1Mx3(benchmark::State& state) {
  PHarData data = MakeFile(3, 1, true);
  WriteLoop(state, data.get(), "FULL");
}
BENCHMARK(BM_WriteLabelledFull1Mx3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteLabelledSparse1Mx3(benchmark::State& state) {
  PHarData data = MakeFile(3, 10, true);
  WriteLoop(state, data.get(), "SPSE");
}
BENCHMARK(BM_WriteLabelledSparse1Mx3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace olsfit

BENCHMARK_MAIN();
