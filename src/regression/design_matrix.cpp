#include "regression/design_matrix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "numeric/least_squares_paths.h"
#include "regression/olsfit_run.h"
#include "regression/text_format.h"
#include "support/display_text.h"
#include "support/memory_status.h"
#include "support/wide_clones.h"

namespace olsfit {

namespace {

// The VSIZ value of variable j, 1-based; an integer by precondition.
int32_t KindOf(std::span<const float> vsiz, int32_t j) {
  return static_cast<int32_t>(std::nearbyint(vsiz[static_cast<size_t>(j - 1)]));
}

// Largest design column index the fit's 32-bit bounds can hold: the
// parameter vectors take slots 0..NExpVar.
constexpr int64_t kMaxDesignColumns = std::numeric_limits<int32_t>::max() - 1;

void CheckDesignSize(int32_t NObs, int64_t NExpVar, size_t rhs_values) {
  if (NExpVar > kMaxDesignColumns) {
    FatalError("Too many design columns: " + std::to_string(NExpVar) +
               " after expanding categorial variables, but at most " +
               std::to_string(kMaxDesignColumns) + " can be fitted");
  }
  // An over-committing system grants a block it cannot fill and ends the
  // process when the pages are touched, so the whole fit is priced before
  // the first of its blocks is taken.
  const double needed_kb =
      (FitMemoryBytes(NObs, NExpVar) + sizeof(float) * static_cast<double>(rhs_values)) / 1024.0;
  const int64_t available_kb = AvailableMemoryKB() - UsedMemoryKB();
  if (needed_kb > static_cast<double>(available_kb)) {
    FatalError("Not enough memory for the regression: " + std::to_string(NExpVar) +
               " design columns by " + std::to_string(NObs) + " observations need about " +
               std::to_string(static_cast<int64_t>(needed_kb / 1024.0) + 1) + " MB, but only " +
               std::to_string(available_kb > 0 ? available_kb / 1024 : 0) + " MB are available");
  }
}

}  // namespace

double FitMemoryBytes(int64_t NObs, int64_t NExpVar) {
  const double rows = static_cast<double>(NExpVar) + 1.0;
  const double cols = static_cast<double>(NObs) + 1.0;
  constexpr double kDouble = sizeof(double);
  // Square matrices of the parameters: the covariance and the
  // decomposition's factors.
  constexpr double kSquareMatrices = 4.0;
  // Observation vectors: Y, Ycalc, S, the weights, the residuals and the
  // refinement's work vectors, with room to spare.
  constexpr double kObservationVectors = 8.0;
  // The tall fit reads the design a block of rows at a time; the direct
  // one, for a design hardly taller than wide, copies it whole.
  constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();
  const bool direct = !lsq_detail::UsesTallPath(static_cast<int>(std::min(NObs, kIntMax)),
                                                static_cast<int>(std::min(NExpVar + 1, kIntMax)));
  const double copy = direct ? rows * cols : 0.0;
  return kDouble * (copy + kSquareMatrices * rows * rows + kObservationVectors * cols);
}

namespace {

// The expansion runs once per column per pass of the fit, over every
// observation: wide vectors convert and compare several values at a time.
// Each value is converted or compared alone, so every build gives the same
// doubles.
OLSFIT_WIDE_CLONES void WidenValues(const float* values, double* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = values[i];
}

OLSFIT_WIDE_CLONES void MarkLevel(const float* codes, double level, double* out,
                                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<double>(codes[i]) == level ? 1.0 : 0.0;
  }
}

constexpr std::size_t kFloatsPerCacheLine = 64 / sizeof(float);

}  // namespace

void CodedDesign::Column(int j, std::size_t first, std::span<double> out) const {
  const ColumnSource& source = columns_[static_cast<std::size_t>(j)];
  const float* values = values_.data() + source.offset + first;
  // The passes read each column a short run at a time, and the hardware's
  // own prefetch stops at every 4 KB page: ask now for the run the next
  // block will read, so that it arrives while this one is worked on.
  const std::size_t ahead_begin = source.offset + first + out.size();
  const std::size_t ahead_end = std::min(values_.size(), ahead_begin + out.size());
  for (std::size_t at = ahead_begin; at < ahead_end; at += kFloatsPerCacheLine) {
    __builtin_prefetch(values_.data() + at);
  }
  if (source.level == 0.0) {
    WidenValues(values, out.data(), out.size());
  } else {
    MarkLevel(values, source.level, out.data(), out.size());
  }
}

std::vector<CategoryColumns> CodedDesign::Categories() const {
  std::vector<CategoryColumns> categories;
  const auto obs = static_cast<std::size_t>(nobs_);
  for (std::size_t c = 1; c < columns_.size(); ++c) {
    const ColumnSource& source = columns_[c];
    const std::span<const float> codes = values_.subspan(source.offset, obs);
    // A variable's dummy columns are adjacent, for levels 2, 3, ... in
    // order; a column that continues no such run is left to Column alone.
    if (!categories.empty()) {
      CategoryColumns& last = categories.back();
      const bool continues = last.codes.data() == codes.data() &&
                             static_cast<std::size_t>(last.first_column + last.levels - 1) == c &&
                             source.level == static_cast<double>(last.levels + 1);
      if (continues) {
        ++last.levels;
        continue;
      }
    }
    if (source.level == 2.0) categories.push_back({static_cast<int>(c), 2, codes});
  }
  return categories;
}

VariableCounts ListVariables(std::ostream& out, int32_t NRHSVar, const TStrVector& names,
                             std::span<const float> vsiz) {
  out << "LIST OF RHS (explanatory) variables:\n";
  VariableCounts counts;
  for (int32_t j = 1; j <= NRHSVar; ++j) {
    const int32_t k = KindOf(vsiz, j);
    out << IntField(j, 3) << ' ' << RightAligned(names[static_cast<size_t>(j)], 12)
        << IntField(k, 3);
    if (k != 0 && k <= 1) {
      out << '\n';
      FatalError("VSIZ items must be 0 or >1");
    }
    if (k == 0) {
      out << "    real variable\n";
      counts.NExpVar += 1;
    } else {
      out << "    categorial variable, should range from 1 to " << k << '\n';
      counts.NCategorical += 1;
      counts.NExpVar += k - 1;
      if (k > counts.MaxCat) counts.MaxCat = k;
    }
  }
  if (counts.NCategorical > 0) {
    out << "Largest categorial variable has " << counts.MaxCat << " values.\n"
        << "After expanding categorial variables to dummies,\n";
  }
  out << "there are " << counts.NExpVar << " explanatory variables.\n";
  return counts;
}

void BuildDesignMatrix(int32_t NRHSVar, int32_t NObs, const TStrVector& names,
                       std::span<const float> vsiz, std::span<const float> rhs, int64_t NExpVar,
                       DesignMatrix& design, std::shared_ptr<const void> rhs_owner) {
  CheckDesignSize(NObs, NExpVar, rhs_owner ? 0 : rhs.size());
  const int ncols = static_cast<int>(NExpVar);
  MakeStrVector(design.ColNames, ncols);
  MakeVector(design.ColVar, ncols);
  MakeVector(design.ColLevel, ncols);
  std::vector<CodedDesign::ColumnSource> columns(static_cast<size_t>(ncols) + 1);

  const auto obs = static_cast<size_t>(NObs);
  size_t c = 0;
  for (int32_t j = 1; j <= NRHSVar; ++j) {
    const std::string& name = names[static_cast<size_t>(j)];
    const int32_t k = KindOf(vsiz, j);
    const size_t offset = static_cast<size_t>(j - 1) * obs;
    const std::span<const float> column = rhs.subspan(offset, obs);
    if (k == 0) {
      ++c;
      design.ColNames[c] = name;
      design.ColVar[c] = j;
      design.ColLevel[c] = 1.0;
      columns[c] = {offset, 0.0};
      continue;
    }
    for (int32_t level = 2; level <= k; ++level) {
      ++c;
      design.ColNames[c] = DummyName(name, level);
      design.ColVar[c] = j;
      design.ColLevel[c] = level;
      columns[c] = {offset, static_cast<double>(level)};
    }
    for (size_t i = 1; i <= obs; ++i) {
      const double v = column[i - 1];
      const double r = std::nearbyint(v);
      const auto fail = [&](std::string_view what) {
        FatalError(std::string(what) + " for categorial variable " + DisplayText(name) +
                   " at observation no " + std::to_string(i));
      };
      if (r != v) fail("Found non-integer value");
      if (r < 1.0) fail("Found value<1");
      if (r > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        fail("Found value too large for a 32-bit integer");
      }
      if (r > k) fail("Found too-large value");
    }
  }
  if (!rhs_owner) {
    auto copy = std::make_shared<const std::vector<float>>(rhs.begin(), rhs.end());
    rhs = *copy;
    rhs_owner = std::move(copy);
  }
  design.U = CodedDesign(NObs, rhs, std::move(rhs_owner), std::move(columns));
}

}  // namespace olsfit
