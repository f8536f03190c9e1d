// File: numeric/svd.h
//
// Singular value decomposition (Householder bidiagonalisation followed by
// implicitly shifted QR sweeps), the zeroing of negligible singular values
// and the least-squares solve from the decomposition. All arrays follow the
// bounds rules of numeric/matrices.h; Lb (0 or 1) is the common lower bound of
// rows and columns.
#pragma once

#include "numeric/fmath.h"
#include "numeric/matrices.h"

namespace olsfit {

// Decomposes A[Lb..Ub1][Lb..Ub2] = U·diag(S)·Vᵀ. A is overwritten with U
// (column k is the k-th left singular vector), S[Lb..Ub2] receives the
// singular values (all >= 0, unsorted) and V[Lb..Ub2][Lb..Ub2] the right
// singular vectors as columns. S and V must be allocated to at least Ub2.
// Signs of matching columns of U and V are not normalised. Fewer rows than
// columns is allowed: the surplus singular values are exact zeros.
// Returns kMatOk, or kMatNonConvergence when a singular value has not
// converged after 30 sweeps (A, S and V then hold intermediate values).
[[nodiscard]] int SvdDecompose(TMatrix& a, int lb, int ub1, int ub2, TVector& s, TMatrix& v);

// Sets to 0 every S[Lb..Ub] smaller than Tol times the largest of them.
void SvdZeroSmall(TVector& s, int lb, int ub, double tol);

// X[Lb..Ub2] := the least-squares solution of A·X = B[Lb..Ub1] from the
// decomposition of A (U, S, V as left by SvdDecompose), leaving out zero
// singular values. X must be allocated to at least Ub2.
void SvdSolve(TMatrix& u, const TVector& s, const TMatrix& v, const TVector& b, int lb, int ub1,
              int ub2, TVector& x);

}  // namespace olsfit
