/*
 * Builds each array fresh and exchanges it for the caller's, so no old contents or length survive;
 * the two helpers trust the bounds they are given.
 */
#include "numeric/matrices.h"

#include <utility>

#include "support/large_block.h"

namespace olsfit {

namespace {

// Replaces v by ub+1 default elements, or empties it (and returns its
// memory) when ub < 0.
template <class Vec>
void Remake(Vec& v, int ub) {
  Vec fresh;
  if (ub >= 0) ResizeFresh(fresh, static_cast<std::size_t>(ub) + 1);
  // Until this swap v is untouched, so a failed allocation leaves it as it was.
  v.swap(fresh);
}

}  // namespace

void MakeVector(TVector& v, int ub) { Remake(v, ub); }
void MakeIntVector(TIntVector& v, int ub) { Remake(v, ub); }
void MakeStrVector(TStrVector& v, int ub) { Remake(v, ub); }

void MakeMatrix(TMatrix& a, int ub1, int ub2) {
  TMatrix fresh;
  if (ub1 >= 0 && ub2 >= 0) {
    fresh.rows_ = static_cast<std::size_t>(ub1) + 1;
    fresh.cols_ = static_cast<std::size_t>(ub2) + 1;
    // Bounds 2 and 3 give 3 × 4 = 12 elements, multiplied as size_t rather than int.
    ResizeFresh(fresh.data_, fresh.rows_ * fresh.cols_);
  }
  a = std::move(fresh);
}

void CopyMatrixColumn(TVector& v, const TMatrix& a, int lb, int ub, int j) {
  for (int k = lb; k <= ub; ++k) v[k] = a[k][j];
}

double VectorMax(const TVector& v, int lb, int ub) {
  double m = v[lb];
  for (int i = lb + 1; i <= ub; ++i) {
    // A NaN compares false: one at lb stays the result, a later one is skipped.
    if (v[i] > m) m = v[i];
  }
  return m;
}

}  // namespace olsfit
