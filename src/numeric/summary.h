// File: numeric/summary.h
//
// The regression summary (thirteen values, with their label and description
// tables), the per-parameter significance tests, and the single-precision
// copy of the summary that goes to the output file.
//
// The tables and SummaryValues are indexed 1..13 in field order, like the
// observation vectors; element 0 is unused (an empty name, 0). A new summary
// value is a field of TRegSummary, one more in kSummaryCount, its label and
// description in the two tables, and its conversion in SummaryValues.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "numeric/matrices.h"

namespace olsfit {

struct TRegSummary {
  double Vr = 0.0;    // residual variance SSr/Nu2
  double R2 = 0.0;    // coefficient of determination SSe/SSt
  double R2a = 0.0;   // adjusted R2
  double F = 0.0;     // variance ratio (SSe/Nu1)/Vr
  double Prob = 0.0;  // upper-tail probability of F
  double Ybar = 0.0;  // mean of Y, always unweighted
  double SSt = 0.0;   // total sum of squares about Ybar
  double SSe = 0.0;   // explained sum of squares
  double SSr = 0.0;   // residual sum of squares
  std::int32_t Nobs = 0;
  std::int32_t Npar = 0;
  std::int32_t Nu1 = 0;  // Npar - 1
  std::int32_t Nu2 = 0;  // Nobs - Npar
};

inline constexpr int kSummaryCount = 13;

// Labels and descriptions, [1..13] in field order.
extern const std::array<std::string_view, kSummaryCount + 1> SummaryShortNames;
extern const std::array<std::string_view, kSummaryCount + 1> SummaryLongNames;

// What the fit knows beyond Y and Ycalc, which gives the summary more digits
// and the right degrees of freedom. Each member is optional.
struct FitDetails {
  // The refined residuals r[1..N] of the fit (of the weighted rows when
  // weighted): SSr is their sum of squares taken in twice the working
  // precision, instead of the sum of (Y - Ycalc)², a difference of two
  // nearly equal values that keeps few of the residual's digits when the fit
  // is close. Residuals that are all exactly 0 make an exact fit.
  const TVector* residuals = nullptr;
  // The number of directions the fit kept (see SvdLeastSquares); negative:
  // every parameter. Npar, and with it Nu1, Nu2, Vr, R2a, F and the test of
  // no degrees of freedom left, count those: a dropped direction (an
  // all-zero column, a column that repeats others) was not fitted, so
  // counting it would take a residual degree of freedom the residuals still
  // have.
  int rank = -1;
  // SSe taken from the design's deviations from their means times the
  // estimates, which keeps its digits when R2 is tiny, where Σ(Ycalc -
  // Ybar)² or SSt - SSr cancel, and a bound of its error; with residuals and
  // a constant term it is used where its bound is below that of SSt - SSr
  // (about 2ε·(SSt + SSr)). Negative: not given.
  double explained_ss = -1.0;
  double explained_ss_error = 0.0;
};

// Fills Test from the observed Y[1..N] and fitted Ycalc[1..N] for the
// parameters Lb..Ub, and turns the unscaled covariance V[Lb..Ub][Lb..Ub] into
// the symmetric covariance of the estimates by multiplying it by Vr.
//
// With no degrees of freedom left (Npar >= Nobs): Vr 0, R2 1, R2a 0, F 0,
// Prob 1, V all zero; Ybar, the sums of squares, Nu1 and Nu2 keep their
// previous contents. An exact fit (Vr = 0) has F = MaxReal and Prob 0.
//
// Cases the formulas leave undefined get values that claim nothing: when the
// observations are all equal (SSt = 0, nothing to explain), R2 and R2a are 0,
// F is 0 and Prob 1; with a single parameter (Nu1 = 0, no variance ratio to
// test) F is 0 and Prob 1. An F too large for a double is MaxReal.
void ComputeSummary(const TVector& Y, const TVector& Ycalc, int N, int Lb, int Ub, TMatrix& V,
                    TRegSummary& Test, const FitDetails& Details = {});

// ComputeSummary with the weights W[1..N] in the sums of squares (Ybar stays
// unweighted).
void ComputeWeightedSummary(const TVector& Y, const TVector& Ycalc, const TVector& W, int N,
                            int Lb, int Ub, TMatrix& V, TRegSummary& Test,
                            const FitDetails& Details = {});

// For each parameter i = Lb..Ub: standard error SE[i] = sqrt(V[i][i]), t value
// T[i] = B[i]/SE[i] and its two-sided probability with N - (Ub - Lb + 1)
// degrees of freedom, or N - Rank when Rank is not negative (the fit's kept
// directions, as in FitDetails). A parameter whose variance is not
// positive gets SE 0, T 0 and Prob 1. SE, T and Prob must be allocated to at
// least Ub.
void ParamSignificance(const TVector& B, const TMatrix& V, int N, int Lb, int Ub, TVector& SE,
                       TVector& T, TVector& Prob, int Rank = -1);

// The summary in single precision, as the output file holds it: the fields
// of Test in [1..13], in field order; [0] is 0.
using TSummaryValues = std::array<float, kSummaryCount + 1>;
[[nodiscard]] TSummaryValues SummaryValues(const TRegSummary& Test);

// The nearest single-precision value that a HAR reader takes as data: a
// magnitude beyond the single range becomes the largest finite single of its
// sign (an infinity would be read back as the bad-value mark), and a NaN,
// which finite data never produce, becomes 0.
[[nodiscard]] float SingleFromDouble(double x);

}  // namespace olsfit
