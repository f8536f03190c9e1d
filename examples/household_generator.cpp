// household_generator: the data of the bundled example, household spending
// explained by income, household size, a 4-level region (1 North, 2 South,
// 3 East, 4 West) and a 2-level urban/rural variable (1 rural, 2 urban), 400
// households; money in whole currency units, which single-precision values
// hold exactly. Seeded, so it always writes the same numbers. It needs only
// the standard library:
//
//   g++ -std=c++20 -O2 -o household_generator examples/household_generator.cpp
//   ./household_generator examples/household.csv
//   build/bin/har regression-input examples/household.csv
//       -o examples/household.har --y spending --categorical region
//       --categorical urban
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>

namespace {

constexpr int kHouseholds = 400;
constexpr uint64_t kSeed = 20240611;
const char* const kColumns = "spending,income,hhsize,region,urban";

// A small generator fully defined here (SplitMix64), so the data do not
// depend on the standard library's distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in (0, 1).
  double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0; }
  // Standard normal (Box-Muller).
  double Normal() {
    const double u = Uniform();
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
  }
  int Between(int low, int high) { return low + static_cast<int>(Uniform() * (high - low + 1)); }

 private:
  uint64_t state_;
};

int Generate(const std::string& csv_path) {
  std::ofstream csv(csv_path);
  if (!csv) {
    std::cerr << "cannot create " << csv_path << '\n';
    return 1;
  }
  Random random(kSeed);
  const double region_effect[] = {0.0, 450.0, -300.0, 800.0};
  csv << kColumns << '\n';
  for (int h = 0; h < kHouseholds; ++h) {
    const double income = std::round(std::exp(10.55 + 0.45 * random.Normal()) / 10.0) * 10.0;
    const int size = random.Between(1, 6);
    const int region = random.Between(1, 4);
    const int urban = random.Uniform() < 0.62 ? 2 : 1;
    const double spending = 2500.0 + 0.35 * income + 900.0 * size + region_effect[region - 1] +
                            (urban == 2 ? 600.0 : 0.0) + 1500.0 * random.Normal();
    char line[128];
    std::snprintf(line, sizeof line, "%.0f,%.0f,%d,%d,%d", spending, income, size, region, urban);
    csv << line << '\n';
  }
  return csv ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: household_generator <csv file>\n";
    return 1;
  }
  return Generate(argv[1]);
}
