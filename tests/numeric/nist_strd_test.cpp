// Accuracy against certified values: the NIST StRD linear regression
// datasets, fitted in double precision with the models NIST states, through
// the same path the program takes (model selection, FitRegression,
// ParamSignificance).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/least_squares_paths.h"
#include "numeric/models.h"
#include "numeric/summary.h"

namespace olsfit {
namespace {

const std::string kDir = std::string(PROJECT_TEST_DATA_DIR) + "/nist-strd/";

// Rows of numbers below a header line.
std::vector<std::vector<double>> ReadCsv(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<double>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<double> row;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) row.push_back(std::strtod(field.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

struct Certified {
  std::map<int, double> b, sd;
  double residual_sd = 0.0;
  double r2 = 0.0;
};

std::map<std::string, Certified> ReadCertified() {
  std::ifstream in(kDir + "certified.csv");
  EXPECT_TRUE(in.good());
  std::map<std::string, Certified> all;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string dataset, quantity, index, value;
    std::getline(fields, dataset, ',');
    std::getline(fields, quantity, ',');
    std::getline(fields, index, ',');
    std::getline(fields, value, ',');
    const double v = std::strtod(value.c_str(), nullptr);
    Certified& c = all[dataset];
    if (quantity == "B") c.b[std::atoi(index.c_str())] = v;
    if (quantity == "SD") c.sd[std::atoi(index.c_str())] = v;
    if (quantity == "ResidualSD") c.residual_sd = v;
    if (quantity == "R2") c.r2 = v;
  }
  return all;
}

// Log relative error: the number of agreeing digits, capped at 15. Against a
// certified 0 it is -log10 |estimate|.
double Lre(double estimate, double certified) {
  const double err = certified == 0.0 ? std::fabs(estimate)
                                      : std::fabs(estimate - certified) / std::fabs(certified);
  if (err == 0.0) return 15.0;
  return std::clamp(-std::log10(err), 0.0, 15.0);
}

struct Dataset {
  const char* name;
  // Polynomial degree in the single predictor x, or 0 to use every
  // predictor column as it stands.
  int degree;
  bool constant;
  // Floors on the LRE: minimum over the estimates, over their standard
  // deviations, and of the residual standard deviation.
  double floor_b, floor_sd, floor_rsd;
};

// Floors for the double-precision fit (from the datasets' README). The
// Wampler estimates are limited by the size of their residuals: a change in
// the last bit of the scaled design moves the digits of Wampler4 and
// Wampler5 by up to about one, so their floors leave little margin.
const Dataset kDatasets[] = {
    {"norris", 1, true, 11, 12, 12},      {"pontius", 2, true, 11, 12, 12},
    {"noint1", 1, false, 13, 13, 13},     {"noint2", 1, false, 13, 13, 13},
    {"filip", 10, true, 6.5, 6.5, 7},     {"longley", 0, true, 10.5, 11, 11.5},
    {"wampler1", 5, true, 8.5, 8.5, 8.5}, {"wampler2", 5, true, 11.5, 13, 13},
    {"wampler3", 5, true, 8.5, 13, 13},   {"wampler4", 5, true, 8.5, 13, 13},
    {"wampler5", 5, true, 6.5, 13, 13},
};

// The fit of one dataset through the program's path.
struct Result {
  int lb = 0, nvar = 0;
  TVector b, se;
  double rsd = 0.0, r2 = 0.0;
};

// Float32 rounds every value of the design and y to single precision, as the
// program's input holds them. Copies > 1 stacks that many copies of the
// rows, which leaves the least-squares estimates and R² exactly as they are.
Result FitDataset(const Dataset& d, bool float32, int copies = 1) {
  Result res;
  std::vector<std::vector<double>> rows = ReadCsv(kDir + d.name + ".csv");
  EXPECT_FALSE(rows.empty());
  const std::vector<std::vector<double>> once = rows;
  for (int k = 1; k < copies; ++k) rows.insert(rows.end(), once.begin(), once.end());
  const int n = static_cast<int>(rows.size());
  const int nvar = d.degree > 0 ? d.degree : static_cast<int>(rows[0].size()) - 1;
  auto stored = [&](double v) { return float32 ? static_cast<double>(static_cast<float>(v)) : v; };

  // Variable-major design; powers of the raw x formed in double.
  TMatrix u;
  TVector y;
  MakeMatrix(u, nvar, n);
  MakeVector(y, n);
  for (int i = 1; i <= n; ++i) {
    const std::vector<double>& row = rows[static_cast<std::size_t>(i - 1)];
    y[i] = stored(row[0]);
    for (int j = 1; j <= nvar; ++j) {
      u[j][i] = stored(d.degree > 0 ? std::pow(row[1], j) : row[static_cast<std::size_t>(j)]);
    }
  }

  const TVector args = {static_cast<double>(nvar), d.constant ? 1.0 : 0.0};
  const ModelSelection model = SelectModel(1, 0, args);
  TVector theta, ycalc, s;
  TMatrix v;
  MakeVector(theta, model.VarianceParamCount());
  MakeVector(res.b, model.LastParamIndex());
  MakeMatrix(v, model.LastParamIndex(), model.LastParamIndex());
  MakeVector(ycalc, n);
  MakeVector(s, n);
  TRegSummary test;
  const TVector none;
  EXPECT_EQ(
      FitRegression(model, none, u, y, n, true, 1, 0.1, theta, res.b, none, none, v, ycalc, s,
                    test),
      kMatOk);
  res.lb = model.FirstParamIndex();
  res.nvar = nvar;
  TVector t, prob;
  MakeVector(res.se, nvar);
  MakeVector(t, nvar);
  MakeVector(prob, nvar);
  ParamSignificance(res.b, v, n, res.lb, nvar, res.se, t, prob);
  res.rsd = std::sqrt(test.Vr);
  res.r2 = test.R2;
  return res;
}

TEST(NistStrd, CertifiedDigitsReachTheFloors) {
  const std::map<std::string, Certified> certified = ReadCertified();
  std::printf("%-9s %6s %6s %6s %6s\n", "dataset", "min B", "min SD", "RSD", "R2");
  for (const Dataset& d : kDatasets) {
    SCOPED_TRACE(d.name);
    const Result r = FitDataset(d, false);
    const Certified& c = certified.at(d.name);
    double min_b = 15.0, min_sd = 15.0;
    for (int k = r.lb; k <= r.nvar; ++k) {
      min_b = std::min(min_b, Lre(r.b[k], c.b.at(k)));
      min_sd = std::min(min_sd, Lre(r.se[k], c.sd.at(k)));
    }
    const double rsd = Lre(r.rsd, c.residual_sd);
    // The program's R2 is centred; NIST's is uncentred without a constant.
    if (d.constant) {
      std::printf("%-9s %6.1f %6.1f %6.1f %6.1f\n", d.name, min_b, min_sd, rsd, Lre(r.r2, c.r2));
    } else {
      std::printf("%-9s %6.1f %6.1f %6.1f %6s\n", d.name, min_b, min_sd, rsd, "-");
    }
    EXPECT_GE(min_b, d.floor_b);
    EXPECT_GE(min_sd, d.floor_sd);
    EXPECT_GE(rsd, d.floor_rsd);
  }
}

// Exact answers for the data as stored (exact.csv, made by make_exact.py
// with rational arithmetic): the double-precision designs and the same
// designs rounded to single precision, the program's real input. The
// certified values answer the published decimal data, which double
// precision cannot hold exactly (Filip's answer moves after its 8th digit).
std::map<std::string, Certified> ReadExact() {
  std::map<std::string, Certified> exact;
  {
    std::ifstream in(kDir + "exact.csv");
    EXPECT_TRUE(in.good());
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::stringstream fields(line);
      std::string dataset, variant, quantity, index, value;
      std::getline(fields, dataset, ',');
      std::getline(fields, variant, ',');
      std::getline(fields, quantity, ',');
      std::getline(fields, index, ',');
      std::getline(fields, value, ',');
      const double v = std::strtod(value.c_str(), nullptr);
      Certified& c = exact[dataset + "/" + variant];
      if (quantity == "B") c.b[std::atoi(index.c_str())] = v;
      if (quantity == "SD") c.sd[std::atoi(index.c_str())] = v;
      if (quantity == "ResidualSD") c.residual_sd = v;
      if (quantity == "R2") c.r2 = v;
    }
  }
  return exact;
}

TEST(NistStrd, ExactAnswersOfTheStoredDataToFullPrecision) {
  const std::map<std::string, Certified> exact = ReadExact();
  std::printf("%-9s %-8s %6s %6s %6s %6s\n", "dataset", "data", "min B", "min SD", "RSD", "R2");
  for (const Dataset& d : kDatasets) {
    for (bool float32 : {false, true}) {
      const std::string variant = float32 ? "float32" : "double";
      SCOPED_TRACE(std::string(d.name) + "/" + variant);
      const Result r = FitDataset(d, float32);
      const Certified& c = exact.at(std::string(d.name) + "/" + variant);
      if (std::string_view(d.name) == "wampler2" && !float32) {
        // The published data lie exactly on the polynomial; stored in
        // double precision they miss it by their own rounding, so the exact
        // answer has residuals (and standard errors) of about 1e-16 of the
        // data. That is an exact fit to the data's precision: the answer is
        // the certified one, residual SD and every standard error 0.
        EXPECT_LT(c.residual_sd, 1e-15);
        EXPECT_EQ(r.rsd, 0.0);
        for (int k = r.lb; k <= r.nvar; ++k) {
          EXPECT_GE(Lre(r.b[k], c.b.at(k)), 14.0);
          EXPECT_EQ(r.se[k], 0.0);
        }
        std::printf("%-9s %-8s %6s\n", d.name, variant.c_str(), "exact fit: SD and RSD 0");
        continue;
      }
      double min_b = 15.0, min_sd = 15.0;
      for (int k = r.lb; k <= r.nvar; ++k) {
        min_b = std::min(min_b, Lre(r.b[k], c.b.at(k)));
        min_sd = std::min(min_sd, Lre(r.se[k], c.sd.at(k)));
      }
      const double rsd = Lre(r.rsd, c.residual_sd);
      const double r2 = d.constant ? Lre(r.r2, c.r2) : 15.0;
      std::printf("%-9s %-8s %6.1f %6.1f %6.1f %6.1f\n", d.name, variant.c_str(), min_b, min_sd,
                  rsd, r2);
      EXPECT_GE(min_b, 14.0);
      EXPECT_GE(min_sd, 13.0);
      EXPECT_GE(rsd, 13.0);
      EXPECT_GE(r2, 13.0);
    }
  }
}

// The same exact answers through the tall path: each dataset's rows stacked
// until the design is tall, so the fit reduces it to a triangle first,
// through the Gram matrix where the condition estimate allows (every dataset
// but Filip, the Wampler polynomials included) and by Householder QR for
// Filip. k
// copies of N rows keep the estimates and R²; the residual SD becomes
// RSD·sqrt(k(N − p)/(kN − p)) and each standard error SD·sqrt((N − p)/(kN − p)).
TEST(NistStrd, ExactAnswersHoldOnTheTallPath) {
  const std::map<std::string, Certified> exact = ReadExact();
  std::printf("%-9s %-8s %6s %6s %6s %6s %s\n", "dataset", "data", "min B", "min SD", "RSD", "R2",
              "(rows stacked)");
  for (const Dataset& d : kDatasets) {
    const std::size_t once = ReadCsv(kDir + d.name + ".csv").size();
    const int copies = static_cast<int>(2 * lsq_detail::kMinTallRows / once) + 1;
    for (bool float32 : {false, true}) {
      const std::string variant = float32 ? "float32" : "double";
      SCOPED_TRACE(std::string(d.name) + "/" + variant);
      const Result r = FitDataset(d, float32, copies);
      const Certified& c = exact.at(std::string(d.name) + "/" + variant);
      const double n = static_cast<double>(once);
      const double p = r.nvar - r.lb + 1;
      const double k = copies;
      if (std::string_view(d.name) == "wampler2" && !float32) {
        // An exact fit, as in the test above.
        EXPECT_EQ(r.rsd, 0.0);
        for (int j = r.lb; j <= r.nvar; ++j) EXPECT_GE(Lre(r.b[j], c.b.at(j)), 14.0);
        continue;
      }
      const double rsd_factor = std::sqrt(k * (n - p) / (k * n - p));
      const double sd_factor = std::sqrt((n - p) / (k * n - p));
      double min_b = 15.0, min_sd = 15.0;
      for (int j = r.lb; j <= r.nvar; ++j) {
        min_b = std::min(min_b, Lre(r.b[j], c.b.at(j)));
        min_sd = std::min(min_sd, Lre(r.se[j], c.sd.at(j) * sd_factor));
      }
      const double rsd = Lre(r.rsd, c.residual_sd * rsd_factor);
      const double r2 = d.constant ? Lre(r.r2, c.r2) : 15.0;
      std::printf("%-9s %-8s %6.1f %6.1f %6.1f %6.1f (%d x %zu)\n", d.name, variant.c_str(), min_b,
                  min_sd, rsd, r2, copies, once);
      EXPECT_GE(min_b, 14.0);
      EXPECT_GE(min_sd, 13.0);
      EXPECT_GE(rsd, 13.0);
      EXPECT_GE(r2, 13.0);
    }
  }
}

}  // namespace
}  // namespace olsfit
