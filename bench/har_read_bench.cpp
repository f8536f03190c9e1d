// Reading a HAR file that holds an RHS of 1,000,000 × 20 singles in FULL
// form (blocks of 7000 values, as the writer cuts them), in both record
// layouts: the one header by name, and the whole file. The file is built
// with the record layer, record by record. Throughput is the file's size per
// second. Two ceilings to compare with: reading the same bytes from the page
// cache with no parsing at all, and allocating the zero-filled array the
// values go into (a reader cannot be faster than the memory it fills).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "har/har_data.h"
#include "har/har_format.h"
#include "har/har_reader.h"
#include "recordfile/record_file.h"
#include "recordfile/record_writer.h"
#include "support/memory_mat7.h"

namespace olsfit {
namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kCols = 20;

[[noreturn]] void Die(const std::string& msg) {
  std::fprintf(stderr, "%s\n", msg.c_str());
  std::abort();
}

std::vector<std::byte> Int32s(const std::vector<int32_t>& ints) {
  std::vector<std::byte> out(ints.size() * sizeof(int32_t));
  if (!ints.empty()) std::memcpy(out.data(), ints.data(), out.size());
  return out;
}

void Write(RecFile& f, const std::vector<std::byte>& fixed, std::span<const std::byte> elements,
           bool fujitsu) {
  std::string msg;
  if (!WriteRecBuf(f, fixed, elements, fujitsu, msg)) Die(msg);
}

// The RHS header: name, description, start record, then for each column
// blocks of 7000 rows, each a range record and a value record.
std::string MakeFile(bool fujitsu) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            (std::string("olsfit-read-bench-") + (fujitsu ? "fuji" : "lahey") +
                             ".har"))
                               .string();
  RecFile f;
  std::string msg;
  if (!CreateLaheyFile(f, path, fujitsu, msg)) Die(msg);
  const std::string name = "RHS ";
  if (!WriteLaheyRec(f, std::as_bytes(std::span(name)), fujitsu, msg)) Die(msg);
  std::string desc = "RLFULL";
  desc += std::string("explanatory data").append(70 - 16, ' ');
  std::vector<std::byte> desc_fixed(desc.size());
  std::memcpy(desc_fixed.data(), desc.data(), desc.size());
  Write(f, desc_fixed, Int32s({7, kRows, kCols, 1, 1, 1, 1, 1}), fujitsu);

  constexpr int32_t kBlock = har_format::kFullValuesPerBlock;
  const int32_t blocks_per_col = (kRows + kBlock - 1) / kBlock;
  int32_t counter = 2 * blocks_per_col * kCols + 1;
  Write(f, Int32s({counter--, 7, kRows, kCols, 1, 1, 1, 1, 1}), {}, fujitsu);
  std::vector<float> values(kBlock);
  for (int32_t j = 1; j <= kCols; ++j) {
    for (int32_t a = 1; a <= kRows; a += kBlock) {
      const int32_t b = std::min(a + kBlock - 1, kRows);
      Write(f, Int32s({counter--, a, b, j, j, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), {}, fujitsu);
      const auto n = static_cast<size_t>(b - a + 1);
      for (size_t i = 0; i < n; ++i) values[i] = static_cast<float>(a + i) * 0.5f + j;
      Write(f, Int32s({counter--}), std::as_bytes(std::span(values.data(), n)), fujitsu);
    }
  }
  if (!CloseLaheyFile(f, msg)) Die(msg);
  return path;
}

// The two files, made on first use and removed when the run ends.
struct BenchFiles {
  std::string lahey = MakeFile(false);
  std::string fuji = MakeFile(true);
  ~BenchFiles() {
    std::error_code ec;
    std::filesystem::remove(lahey, ec);
    std::filesystem::remove(fuji, ec);
  }
};

const std::string& FilePath(bool fujitsu) {
  static const BenchFiles files;
  return fujitsu ? files.fuji : files.lahey;
}

int64_t FileBytes(const std::string& path) {
  return static_cast<int64_t>(std::filesystem::file_size(path));
}

void BM_ReadHeaderFromHarFile(benchmark::State& state) {
  const std::string& path = FilePath(state.range(0) != 0);
  for (auto _ : state) {
    PHeadRec head;
    std::string msg;
    if (!ReadHeaderFromHarFile(path, "RHS", false, head, msg) || !head) Die(msg);
    benchmark::DoNotOptimize(head->HeadMat.Values().data());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_ReadHeaderFromHarFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ReadHarFile(benchmark::State& state) {
  const std::string& path = FilePath(state.range(0) != 0);
  for (auto _ : state) {
    PHarData data;
    bool had_bad = false;
    std::string msg;
    if (!ReadHarFile(path, data, false, false, had_bad, msg)) Die(msg);
    benchmark::DoNotOptimize(data.get());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_ReadHarFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same bytes read in 1 MB pieces through the record layer's file, with
// no parsing: what the disk (here the page cache) and memory allow.
void BM_RawRead(benchmark::State& state) {
  const std::string& path = FilePath(state.range(0) != 0);
  std::vector<std::byte> buffer(1 << 20);
  for (auto _ : state) {
    RecFile f;
    if (!f.OpenForReading(path)) Die("cannot open " + path);
    size_t total = 0;
    while (const size_t n = f.Read(buffer)) total += n;
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(path));
}
BENCHMARK(BM_RawRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_AllocArray(benchmark::State& state) {
  TDims7 dims = OnesDims7();
  dims[7] = kRows;
  dims[6] = kCols;
  for (auto _ : state) {
    TMat7 mat;
    std::string msg;
    if (!AllocRealMat7(mat, dims, msg)) Die(msg);
    benchmark::DoNotOptimize(mat.Values().data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kRows} * kCols * 4);
}
BENCHMARK(BM_AllocArray)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace olsfit

BENCHMARK_MAIN();
