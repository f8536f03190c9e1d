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
#include "seeded_random.h"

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

using Random = olsfit::SeededRandom;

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
