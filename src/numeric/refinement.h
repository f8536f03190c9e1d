// File: numeric/refinement.h
//
// Iterative refinement of a least-squares solution and of its unscaled
// covariance, for the fit of numeric/least_squares.h.
//
// The solution x and the residual vector r are refined together as the
// augmented system [I A; Aᵀ 0][r; x] = [b; 0], its corrections solved in the
// semi-normal form with the decomposition already at hand, so neither path
// needs an N × p orthogonal factor:
//   f = b − r − A·x and g = −Aᵀr, both in twice the working precision;
//   dx = (AᵀA)⁺(Aᵀf − g), through V·S⁻²·Vᵀ of the scaled design;
//   dr = f − A·dx; x += dx; r += dr,
// until a correction no longer changes x (at most kMaxRefinementSteps). A
// direction the decomposition dropped has 1/S² = 0 and is never brought back.
// The residuals come out accurate to about the working precision even where
// they are tiny beside b (a nearly exact fit), which the difference of the
// observations and the fitted values cannot give.
//
// Internal to the numerical layer.
#pragma once

#include <span>
#include <vector>

#include "numeric/matrices.h"

namespace olsfit::lsq_detail {

inline constexpr int kMaxRefinementSteps = 3;
inline constexpr int kMaxCovarianceSteps = 2;

// The covariance is refined only when the scaled design's largest singular
// value exceeds the smallest kept one by this factor: below it the inverse
// from the decomposition is already right to about 12 digits, and the Gram
// pass it needs costs O(N·p²).
inline constexpr double kCovarianceRefinementCondition = 1e4;

// The design as stored, column by column over observations 1..N: column 0
// is the constant, b the right-hand side; weighted rows are multiplied by
// sqrt(W[o]) (rounded to double, as the decomposition saw them).
class DesignColumns {
 public:
  DesignColumns(bool weighted, const TMatrix& x, const TVector& y, const TVector& w, int n);

  // Column j; Slot (0 or 1) picks the scratch buffer a weighted column is
  // formed in, so two columns can be held at once. Valid until the next call
  // with the same slot.
  std::span<const double> Column(int j, int slot = 0);
  std::span<const double> Rhs() const { return rhs_; }
  int Rows() const { return n_; }

 private:
  bool weighted_;
  const TMatrix& x_;
  int n_;
  std::vector<double> constant_;  // 1, or sqrt(W[o]) when weighted
  std::span<const double> rhs_;
  std::vector<double> weighted_rhs_;
  std::vector<double> scratch_[2];
};

// Refines B[Lb..Nvar] (in the units of the data) and writes the residuals
// r[1..N] into Residuals (allocated to N). S (after zeroing), Vs and Norm are
// those of the scaled design's decomposition; a column of Norm 0 is empty and
// keeps estimate 0.
void RefineSolution(DesignColumns& a, int lb, int nvar, const TVector& s, const TMatrix& vs,
                    const TVector& norm, TVector& b, TVector& residuals);

// The correction through the decomposition's factors, taken for a design
// whose decomposition dropped a direction, converges only below this
// condition (about 0.1 / √ε).
inline constexpr double kFactorisedCorrectionCondition = 1e7;

// Refines the unscaled covariance V[Lb..Nvar][Lb..Nvar] (the pseudo-inverse of
// AᵀA) against AᵀA formed in twice the working precision, when the scaled
// design is ill-conditioned enough to need it (see above): through the
// Cholesky factor of that AᵀA when the decomposition kept every direction of
// the non-empty columns, through the decomposition's own factors otherwise.
void RefineCovariance(DesignColumns& a, int lb, int nvar, const TVector& s, const TMatrix& vs,
                      const TVector& norm, TMatrix& v);

}  // namespace olsfit::lsq_detail
