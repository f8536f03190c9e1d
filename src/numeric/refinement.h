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
//   dx = (AᵀA)⁺(Aᵀf − g), through V·S⁻²·Vᵀ of the scaled design, or for
//   an ill-conditioned design through the accurate factor of GramSystem;
//   dr = f − A·dx; x += dx; r += dr,
// until a correction no longer changes x (at most kMaxRefinementSteps). A
// direction the decomposition dropped has 1/S² = 0 and is never brought back.
// The residuals come out accurate to about the working precision even where
// they are tiny beside b (a nearly exact fit), which the difference of the
// observations and the fitted values cannot give.
//
// Internal to the numerical layer.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "numeric/compensated.h"
#include "numeric/design_source.h"
#include "numeric/matrices.h"

namespace olsfit::lsq_detail {

inline constexpr int kMaxRefinementSteps = 3;
inline constexpr int kMaxCovarianceSteps = 2;

// AᵀA is formed (GramSystem), and the covariance refined, only when the
// scaled design's largest singular value exceeds the smallest kept one by
// this factor: below it the inverse from the decomposition is already right
// to about 12 digits, and the Gram pass costs O(N·p²).
inline constexpr double kCovarianceRefinementCondition = 1e4;

// The correction through the decomposition's factors, taken for a design
// whose decomposition dropped a direction, converges only below this
// condition (about 0.1 / √ε).
inline constexpr double kFactorisedCorrectionCondition = 1e7;

// The design as stored, column by column over observations 1..N: column 0
// is the constant, b the right-hand side; weighted rows are multiplied by
// sqrt(W[o]) (rounded to double, as the decomposition saw them). The passes
// over it go one block of rows at a time, every column of the block while
// it is in cache, so the whole design is read from memory once per pass.
class DesignColumns {
 public:
  static constexpr std::size_t kBlockRows = 256;

  DesignColumns(bool weighted, const DesignSource& x, const TVector& y, const TVector& w, int n);

  // Rows First..First+Count−1 (0-based, Count <= kBlockRows) of column j,
  // formed in Scratch (Count long) and valid while Scratch is; the constant
  // column of an unweighted design is a block of ones held here.
  std::span<const double> Block(int j, std::size_t first, std::size_t count,
                                std::span<double> scratch) const;
  std::span<const double> Rhs() const { return rhs_; }
  int Rows() const { return n_; }
  // The source's categorical variables, whose dummy columns the passes may
  // take a row's one term at a time; none for a weighted design, whose
  // dummy columns hold the roots of the weights.
  std::vector<CategoryColumns> Categories() const;

 private:
  bool weighted_;
  const DesignSource& x_;
  int n_;
  LargeVector<double> root_w_;  // sqrt(W[o]) when weighted
  std::vector<double> ones_;    // the constant column of a block, unweighted
  std::span<const double> rhs_;
  LargeVector<double> weighted_rhs_;
};

// AᵀA over the columns the design does not leave empty, in twice the
// working precision, for a design ill-conditioned enough to need it (see
// kCovarianceRefinementCondition), with its Cholesky factor in the same
// precision when the decomposition kept every direction of those columns.
// The factor is accurate while the squared condition number stays well
// inside the reach of the doubled precision (far beyond what the
// decomposition keeps), so a correction through it gains all the digits a
// double can hold, where one through the decomposition gains only as many as
// the first answer had — none at all once the squared condition number
// passes 1/ε, as on a polynomial design.
class GramSystem {
 public:
  // Forms nothing (Formed() false) for a well-conditioned design.
  GramSystem(const DesignColumns& a, int lb, int nvar, const TVector& s, const TVector& norm);

  bool Formed() const { return !cols_.empty(); }
  bool Factored() const { return !factor_.empty(); }
  std::size_t Size() const { return cols_.size(); }
  // Parameter index of kept column a (0-based).
  int Col(std::size_t a) const { return cols_[a]; }
  // The scaled design's largest over its smallest kept singular value.
  double Condition() const { return condition_; }

  // Column b of I − AᵀA·X in twice the working precision, X = V over the
  // kept columns.
  void Residual(const TMatrix& v, std::size_t b, std::span<DoubleDouble> out) const;
  // Solves AᵀA·x = rhs in place through the factor (Factored() only).
  void Solve(std::span<DoubleDouble> rhs) const;

 private:
  const DoubleDouble& G(std::size_t i, std::size_t j) const { return gram_[i * cols_.size() + j]; }

  std::vector<int> cols_;
  std::vector<DoubleDouble> gram_;    // row-major, Size() squared
  std::vector<DoubleDouble> factor_;  // lower triangle, row-major
  double condition_ = 0.0;
};

// Refines B[Lb..Nvar] (in the units of the data) and writes the residuals
// r[1..N] into Residuals (allocated to N). S (after zeroing), Vs and Norm are
// those of the scaled design's decomposition; a column of Norm 0 is empty and
// keeps estimate 0. The corrections go through Gram's factor when it has
// one.
void RefineSolution(const DesignColumns& a, int lb, int nvar, const TVector& s, const TMatrix& vs,
                    const TVector& norm, const GramSystem& gram, TVector& b, TVector& residuals);

// Refines the unscaled covariance V[Lb..Nvar][Lb..Nvar] (the pseudo-inverse of
// AᵀA) against Gram's AᵀA when it is formed: through its factor when it has
// one, otherwise through the decomposition's own factors where that
// converges (kFactorisedCorrectionCondition).
void RefineCovariance(const GramSystem& gram, int lb, int nvar, const TVector& s,
                      const TMatrix& vs, const TVector& norm, TMatrix& v);

}  // namespace olsfit::lsq_detail
