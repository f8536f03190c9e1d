/*
 * Adapts row-major matrices to the shared kernel through a view, so decomposition overwrites them
 * in place.
 */
#include "numeric/svd.h"

#include "numeric/svd_kernel.h"

namespace olsfit {

int SvdDecompose(TMatrix& a, int lb, int ub1, int ub2, TVector& s, TMatrix& v) {
  svd_detail::RowMajorRef view(a);
  return svd_detail::Decompose(view, lb, ub1, ub2, s, v);
}

void SvdZeroSmall(TVector& s, int lb, int ub, double tol) {
  const double t = VectorMax(s, lb, ub) * tol;
  for (int i = lb; i <= ub; ++i) {
    // With maximum 50 and tol 1e-6, values below 5e-5 become exact zeros, which SvdSolve then
    // skips.
    if (s[i] < t) s[i] = 0.0;
  }
}

void SvdSolve(TMatrix& u, const TVector& s, const TMatrix& v, const TVector& b, int lb, int ub1,
              int ub2, TVector& x) {
  // The view needs a mutable reference, though Solve only reads U.
  svd_detail::RowMajorRef view(u);
  svd_detail::Solve(view, s, v, b, lb, ub1, ub2, x);
}

}  // namespace olsfit
