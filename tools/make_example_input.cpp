// make_example_input: the bundled example's data.
//
//   make_example_input generate <csv file>
//       writes the household data set (seeded, so always the same numbers)
//   make_example_input har <csv file> <har file>
//       writes the Olsfit input file made from that CSV file
//
// The data: household spending explained by income, household size, a
// 4-level region (1 North, 2 South, 3 East, 4 West) and a 2-level
// urban/rural variable (1 rural, 2 urban), 400 households; money in whole
// currency units, which single-precision values hold exactly.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "har/har_data.h"
#include "har/har_edit.h"
#include "har/har_writer.h"

namespace {

using olsfit::PHarData;
using olsfit::PHeadRec;
using olsfit::PStrVec;

constexpr int kHouseholds = 400;
constexpr uint64_t kSeed = 20240611;
// Generate writes this text as the first line and WriteInput accepts no other. Spending stands
// first; the names after it must keep the order of kVariables and kKinds, since columns, names and
// kinds are matched by position alone.
const char* const kColumns = "spending,income,hhsize,region,urban";
const std::vector<std::string> kVariables = {"income", "hhsize", "region", "urban"};
// VSIZ: income and household size are real, region has 4 levels, urban 2.
const std::vector<float> kKinds = {0, 0, 4, 2};

// A small generator fully defined here (SplitMix64), so the data do not
// depend on the standard library's distributions.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The state only steps by a fixed constant, wrapping modulo 2^64; the mixing below works on
    // the copy z and never feeds back into it.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in (0, 1).
  double Uniform() { return (static_cast<double>(Next() >> 11) + 0.5) / 9007199254740992.0; }
  // Standard normal (Box-Muller).
  double Normal() {
    // u is at least 0.5 / 2^53, so the logarithm below stays finite. Separate statements fix which
    // draw becomes u and which v; inside one expression the compiler could choose the order, and
    // the data could change with it.
    const double u = Uniform();
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
  }
  // The + 1 makes high reachable, as the cast cuts off the fraction: for Between(1, 6), a draw of
  // 0.5 gives 1 + 3 = 4 and a draw of 0.9 gives 1 + 5 = 6.
  int Between(int low, int high) {
    return low + static_cast<int>(Uniform() * (high - low + 1));
  }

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
  // Each household takes seven draws in a fixed order: two for income, one each for size, region
  // and urban, two for the noise in spending. Adding, dropping or moving a draw changes the
  // numbers that follow it.
  for (int h = 0; h < kHouseholds; ++h) {
    // Log-normal, rounded to tens: a normal draw of 0 gives exp(10.55), about 38177, stored as
    // 38180.
    const double income = std::round(std::exp(10.55 + 0.45 * random.Normal()) / 10.0) * 10.0;
    const int size = random.Between(1, 6);
    const int region = random.Between(1, 4);
    const int urban = random.Uniform() < 0.62 ? 2 : 1;
    // Income 38180, size 3, region 2, urban 2 and a noise draw of 0 give 2500 + 13363 + 2700 + 450
    // + 600 = 19613. Regions count from 1, hence the - 1.
    const double spending = 2500.0 + 0.35 * income + 900.0 * size + region_effect[region - 1] +
                            (urban == 2 ? 600.0 : 0.0) + 1500.0 * random.Normal();
    char line[128];
    std::snprintf(line, sizeof line, "%.0f,%.0f,%d,%d,%d", spending, income, size, region, urban);
    csv << line << '\n';
  }
  return csv ? 0 : 1;
}

std::string TimeOfDay() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, "%X", &local));
}

// Prints msg only on failure and passes ok through, so calls can be chained with &&. msg must stay
// a reference: callers fill it in the call that yields ok, within the same argument list, and a
// copy might be taken before that call has run.
bool Check(bool ok, const std::string& msg) {
  if (!ok) std::cerr << msg << '\n';
  return ok;
}

bool AddReal(olsfit::THarData& data, const std::string& name, const std::string& long_name,
             const std::vector<int32_t>& sizes, const std::vector<float>& values) {
  PHeadRec head;
  std::string msg;
  olsfit::TDims7 dims = olsfit::OnesDims7();
  // Sizes fill the dimensions from the seventh downwards: {400, 4} sets dims[7] = 400 and dims[6]
  // = 4, and the others keep their value from OnesDims7.
  for (size_t k = 0; k < sizes.size(); ++k) dims[static_cast<int>(7 - k)] = sizes[k];
  if (!Check(olsfit::CreateUnLabelledRE(head, name, long_name, static_cast<int32_t>(sizes.size()),
                                        dims, true, msg),
             msg)) {
    return false;
  }
  const auto target = head->HeadMat.Values();
  // Copied flat with no check of the count, so the product of sizes must equal values.size().
  for (size_t i = 0; i < values.size(); ++i) target[i] = values[i];
  return Check(olsfit::AddHeaderNil(&data, head, msg), msg);
}

int WriteInput(const std::string& csv_path, const std::string& har_path) {
  std::ifstream csv(csv_path);
  std::string line;
  // The comparison is exact: an added blank, a carriage return at the line's end or another column
  // order is refused.
  if (!csv || !std::getline(csv, line) || line != kColumns) {
    std::cerr << csv_path << ": expected the columns " << kColumns << '\n';
    return 1;
  }
  std::vector<float> lhs;
  std::vector<std::vector<float>> columns(kVariables.size());
  while (std::getline(csv, line)) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string field;
    std::vector<float> row;
    while (std::getline(fields, field, ',')) row.push_back(std::stof(field));
    if (row.size() != kVariables.size() + 1) {
      std::cerr << csv_path << ": bad line " << line << '\n';
      return 1;
    }
    lhs.push_back(row[0]);
    // row[0] is spending, so variable j stands in field j + 1.
    for (size_t j = 0; j < kVariables.size(); ++j) columns[j].push_back(row[j + 1]);
  }
  const auto nobs = static_cast<int32_t>(lhs.size());
  const auto nvar = static_cast<int32_t>(kVariables.size());
  std::vector<float> rhs;
  // Laid out column after column: with 400 households, rhs[0] to rhs[399] hold income and rhs[400]
  // is the first household size.
  for (const auto& column : columns) rhs.insert(rhs.end(), column.begin(), column.end());

  PHarData data;
  std::string msg;
  if (!Check(olsfit::NewHarData(data, msg), msg)) return 1;
  PStrVec names;
  if (!Check(olsfit::AllocPStrVec(names, nvar, msg), msg)) return 1;
  // The list of names is filled from index 1, while kVariables counts from 0.
  for (int32_t j = 1; j <= nvar; ++j) (*names)[static_cast<size_t>(j)] = kVariables[static_cast<size_t>(j - 1)];
  PHeadRec rvar;
  // The chain stops at the first failure, whose message Check has then printed. The file is
  // written last, so only when every header and the history line have been added.
  const bool ok =
      AddReal(*data, "CTRL", "Observations, explanatory variables, constant term",
              {3}, {static_cast<float>(nobs), static_cast<float>(nvar), 1.0f}) &&
      AddReal(*data, "VSIZ", "Kind of each explanatory variable: 0 real, k categorical",
              {nvar}, kKinds) &&
      AddReal(*data, "RHS", "Explanatory variables by household", {nobs, nvar}, rhs) &&
      Check(olsfit::Create1C(rvar, "RVAR", "Names of the explanatory variables", names, nvar,
                             12, msg),
            msg) &&
      Check(olsfit::AddHeaderNil(data.get(), rvar, msg), msg) &&
      AddReal(*data, "LHS", "Household spending", {nobs}, lhs) &&
      Check(olsfit::AddHistoryLines(data.get(), {"Household spending example, made from " +
                                                 csv_path},
                                    msg),
            msg) &&
      Check(olsfit::WriteHarFile(har_path, "make_example_input", TimeOfDay(), msg,
                                 data.get()),
            msg);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so args[0] is the command; the tests below check the count before
  // they index.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "generate") return Generate(args[1]);
  if (args.size() == 3 && args[0] == "har") return WriteInput(args[1], args[2]);
  std::cerr << "usage: make_example_input generate <csv file>\n"
               "       make_example_input har <csv file> <har file>\n";
  return 1;
}
