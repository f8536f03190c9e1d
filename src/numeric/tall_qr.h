// File: numeric/tall_qr.h
//
// The upper-triangular factor of a tall matrix, built by Householder QR
// taken a block of rows at a time: each block is folded into the current
// triangle, so only the triangle and one block are ever in memory. For a tall
// least-squares problem the triangle carries everything the solution needs:
// with [A | b] reduced to [[R, Qᵀb], [0, ±‖r‖]], A and R have the same
// singular values and right vectors, and the least-squares solution of
// R·x = Qᵀb is that of A·x = b. Q itself is never formed.
//
// Internal to the numerical layer: the least-squares fit uses it.
#pragma once

#include <span>
#include <vector>

namespace olsfit::qr_detail {

// Rows per block. The block (kBlockRows × columns doubles) is walked once per
// column it folds; a block of this height stays in the first-level cache for
// the few dozen columns of a regression.
inline constexpr int kBlockRows = 64;

class TallTriangle {
 public:
  // A zero triangle of Cols × Cols (Cols >= 1): the factor of no rows yet.
  explicit TallTriangle(int cols);

  int Cols() const { return cols_; }

  // Folds kBlockRows further rows into the triangle. Block holds them
  // column-major: element (i, j) at block[j·kBlockRows + i], Cols columns.
  // Rows of zeros change nothing, so a short last block is padded with them.
  // The block is overwritten (it becomes the Householder vectors).
  void Fold(std::span<double> block);

  // Element (i, j) of the triangle; 0 below the diagonal. The diagonal's
  // signs are not normalised.
  double operator()(int i, int j) const {
    return t_[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_) +
              static_cast<std::size_t>(j)];
  }

 private:
  double& At(int i, int j) {
    return t_[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols_) +
              static_cast<std::size_t>(j)];
  }

  int cols_;
  std::vector<double> t_;
};

}  // namespace olsfit::qr_detail
