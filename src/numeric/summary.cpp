#include "numeric/summary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <span>
#include <vector>

#include "numeric/compensated.h"
#include "numeric/fmath.h"
#include "numeric/fspec.h"
#include "numeric/stat.h"

namespace olsfit {

const std::array<std::string_view, kSummaryCount + 1> SummaryShortNames = {
    "", "Vr", "R2", "R2a", "F", "Prob", "Ybar", "SSt", "SSe", "SSr", "Nobs", "Npar", "Nu1", "Nu2",
};

const std::array<std::string_view, kSummaryCount + 1> SummaryLongNames = {
    "",
    "Residual variance",
    "R-squared Coefficient of determination",
    "Adjusted R-squared coeff. of determination",
    "Variance ratio (explained/residual)",
    "Probability of F",
    "Average Y value",
    "Total sum of squares",
    "Explained sum of squares",
    "Residual sum of squares",
    "Number of observations",
    "Number of fitted parameters",
    "Degrees of freedom1",
    "Degrees of freedom2",
};

namespace {

// True when every Y[1..N] holds the same value. The mean of equal values
// need not round back to that value, so SSt can come out as rounding noise
// rather than 0; the data themselves say whether there is anything to
// explain.
bool AllEqual(const TVector& y, int n) {
  for (int i = 2; i <= n; ++i) {
    if (y[i] != y[1]) return false;
  }
  return true;
}

void Summarise(bool weighted, const TVector& y, const TVector& ycalc, const TVector& w, int n,
               int lb, int ub, TMatrix& v, TRegSummary& test, const FitDetails& details) {
  const TVector* residuals = details.residuals;
  test.Nobs = n;
  test.Npar = details.rank >= 0 ? details.rank : ub - lb + 1;
  if (test.Npar >= test.Nobs) {
    test.Vr = 0.0;
    test.R2 = 1.0;
    test.R2a = 0.0;
    test.F = 0.0;
    test.Prob = 1.0;
  } else {
    test.Ybar = MeanOf(y, 1, n);
    if (weighted) {
      test.SSt = WSumSqDev(y, w, 1, n, test.Ybar);
      test.SSe = WSumSqDev(ycalc, w, 1, n, test.Ybar);
      test.SSr = WSumSqDiff(y, ycalc, w, 1, n);
    } else {
      test.SSt = SumSqDev(y, 1, n, test.Ybar);
      test.SSe = SumSqDev(ycalc, 1, n, test.Ybar);
      test.SSr = SumSqDiff(y, ycalc, 1, n);
    }
    if (residuals != nullptr) {
      test.SSr = SumSquaresCompensated(
                     std::span<const double>(*residuals).subspan(1, static_cast<std::size_t>(n)))
                     .Value();
      // With a constant term the explained and residual sums add up to the
      // total; the fitted values of a polynomial or collinear design lose
      // digits to cancellation, the refined residuals do not.
      if (lb == 0 && !weighted) {
        // The difference cancels when R2 is small: the total is taken in
        // twice the working precision as well, a block of deviations at a
        // time (the same sum as over all of them at once, without a vector
        // of one value per observation).
        constexpr std::size_t kBlock = 4096;
        const auto count = static_cast<std::size_t>(n);
        std::vector<double> dev(kBlock);
        DotAccumulator squares;
        for (std::size_t first = 0; first < count; first += kBlock) {
          const std::span<double> part =
              std::span<double>(dev).first(std::min(kBlock, count - first));
          for (std::size_t i = 0; i < part.size(); ++i) part[i] = y[first + i + 1] - test.Ybar;
          squares.Add(part, part);
        }
        test.SSt = squares.Value().Value();
      }
      if (lb == 0) {
        test.SSe = test.SSt - test.SSr;
        // Which of the two ways keeps more digits: the difference loses
        // them as R2 falls, the centred sum as the design's conditioning
        // grows.
        const double difference_error = 2.0 * MachineEps * (test.SSt + test.SSr);
        if (details.explained_ss >= 0.0 && details.explained_ss_error < difference_error) {
          test.SSe = details.explained_ss;
        }
      }
    } else if (details.explained_ss >= 0.0) {
      test.SSe = details.explained_ss;
    }
    // An exact fit explains everything there is.
    if (residuals != nullptr && test.SSr == 0.0) test.SSe = test.SSt;
    test.Nu1 = test.Npar - 1;
    test.Nu2 = test.Nobs - test.Npar;
    test.Vr = test.SSr / test.Nu2;

    const bool all_equal = AllEqual(y, n);
    if (all_equal) {
      // The mean of equal values need not round back to the value; the
      // exact answer is the value itself and no variation at all.
      test.Ybar = y[1];
      test.SSt = 0.0;
      test.SSe = 0.0;
    }
    if (test.SSt == 0.0 || all_equal) {
      // No variation to explain: R2 = SSe/SSt is 0/0 or noise over noise,
      // and a variance ratio of rounding errors tests nothing.
      test.R2 = 0.0;
      test.R2a = 0.0;
      test.F = 0.0;
      test.Prob = 1.0;
    } else {
      test.R2 = test.SSe / test.SSt;
      test.R2a = 1.0 - (1.0 - test.R2) * (test.Nobs - 1) / test.Nu2;
      if (test.Nu1 <= 0) {
        // One parameter (or none kept) leaves no numerator degrees of
        // freedom: there is no variance ratio, so nothing is claimed.
        test.F = 0.0;
        test.Prob = 1.0;
      } else if (test.Vr > 0.0) {
        test.F = (test.SSe / test.Nu1) / test.Vr;
        if (test.F > MaxReal) test.F = MaxReal;
        test.Prob = ProbFisher(test.Nu1, test.Nu2, test.F);
      } else {
        test.F = MaxReal;  // exact fit
        test.Prob = 0.0;
      }
    }
  }

  // Scale the upper triangle and mirror it, so V is exactly symmetric.
  for (int i = lb; i <= ub; ++i) {
    for (int j = i; j <= ub; ++j) v[i][j] = v[i][j] * test.Vr;
  }
  for (int i = lb + 1; i <= ub; ++i) {
    for (int j = lb; j <= i - 1; ++j) v[i][j] = v[j][i];
  }
}

}  // namespace

void ComputeSummary(const TVector& Y, const TVector& Ycalc, int N, int Lb, int Ub, TMatrix& V,
                    TRegSummary& Test, const FitDetails& Details) {
  const TVector no_weights;
  Summarise(false, Y, Ycalc, no_weights, N, Lb, Ub, V, Test, Details);
}

void ComputeWeightedSummary(const TVector& Y, const TVector& Ycalc, const TVector& W, int N,
                            int Lb, int Ub, TMatrix& V, TRegSummary& Test,
                            const FitDetails& Details) {
  Summarise(true, Y, Ycalc, W, N, Lb, Ub, V, Test, Details);
}

void ParamSignificance(const TVector& B, const TMatrix& V, int N, int Lb, int Ub, TVector& SE,
                       TVector& T, TVector& Prob, int Rank) {
  const int dof = N - (Rank >= 0 ? Rank : Ub - Lb + 1);
  for (int i = Lb; i <= Ub; ++i) {
    if (V[i][i] > 0.0) {
      SE[i] = std::sqrt(V[i][i]);
      T[i] = B[i] / SE[i];
      Prob[i] = ProbStudent(dof, T[i]);
    } else {
      SE[i] = 0.0;
      T[i] = 0.0;
      Prob[i] = 1.0;
    }
  }
}

float SingleFromDouble(double x) {
  constexpr double kLargest = std::numeric_limits<float>::max();
  if (std::isnan(x)) return 0.0f;
  if (x > kLargest) return std::numeric_limits<float>::max();
  if (x < -kLargest) return -std::numeric_limits<float>::max();
  return static_cast<float>(x);
}

TSummaryValues SummaryValues(const TRegSummary& Test) {
  const double reals[] = {Test.Vr,   Test.R2,  Test.R2a, Test.F,  Test.Prob,
                          Test.Ybar, Test.SSt, Test.SSe, Test.SSr};
  const std::int32_t counts[] = {Test.Nobs, Test.Npar, Test.Nu1, Test.Nu2};
  static_assert(std::size(reals) + std::size(counts) == kSummaryCount,
                "every summary field has its single");
  TSummaryValues values{};
  std::size_t k = 1;
  for (double r : reals) values[k++] = SingleFromDouble(r);
  for (std::int32_t c : counts) values[k++] = static_cast<float>(c);
  return values;
}

}  // namespace olsfit
