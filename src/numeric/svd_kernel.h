// File: numeric/svd_kernel.h
//
// The singular value decomposition and the solve from it, written once over
// a matrix layout. SvdDecompose and SvdSolve (numeric/svd.h) run them on a
// row-major TMatrix; SvdLeastSquares runs them on a column-major work matrix,
// because the decomposition's long loops walk the columns of the
// observation-by-parameter matrix. The layout changes where an element lives,
// never which floating-point operations are made or their order, so both give
// identical bits.
//
// Internal to the numerical layer: callers use numeric/svd.h.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "numeric/fmath.h"
#include "numeric/matrices.h"

namespace olsfit::svd_detail {

// A row-major TMatrix seen through the kernel's element access.
class RowMajorRef {
 public:
  explicit RowMajorRef(TMatrix& m) : m_(m) {}
  double& operator()(int r, int c) { return m_[r][c]; }

 private:
  TMatrix& m_;
};

// A column-major matrix with rows 0..Ub1 and columns 0..Ub2: the elements of
// one column are contiguous.
class ColumnMajorMatrix {
 public:
  ColumnMajorMatrix(int ub1, int ub2)
      : rows_(static_cast<std::size_t>(ub1) + 1),
        data_(rows_ * (static_cast<std::size_t>(ub2) + 1), 0.0) {}
  double& operator()(int r, int c) {
    return data_[static_cast<std::size_t>(c) * rows_ + static_cast<std::size_t>(r)];
  }

 private:
  std::size_t rows_;
  std::vector<double> data_;
};

// The convergence and split tests compare the stored, rounded double sum
// with the yardstick: q is negligible when adding it leaves ANorm unchanged.
inline bool Negligible(double q, double anorm) {
  const double sum = std::fabs(q) + anorm;
  return sum == anorm;
}

// Rows per block in the row-wise Householder step: the sums of one block stay
// in cache while the columns are walked.
inline constexpr int kRowBlock = 256;

// Golub–Reinsch decomposition of A[Lb..M][Lb..N] = U·diag(S)·Vᵀ; A is
// overwritten with U. Returns kMatOk, or kMatNonConvergence after 30 sweeps
// on one singular value (A, S and V then hold intermediate values).
template <class Mat>
int Decompose(Mat& a, int lb, int m, int n, TVector& sv, TMatrix& v) {
  TVector rv1;
  MakeVector(rv1, n);
  double g = 0.0;
  double scale = 0.0;
  double anorm = 0.0;
  double s = 0.0;
  double f = 0.0;
  double h = 0.0;
  int l = lb;

  // Phase 1: Householder reduction to bidiagonal form.
  for (int i = lb; i <= n; ++i) {
    l = i + 1;
    rv1[i] = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    if (i <= m) {
      for (int k = i; k <= m; ++k) scale = scale + std::fabs(a(k, i));
      if (scale != 0.0) {
        for (int k = i; k <= m; ++k) {
          a(k, i) = a(k, i) / scale;
          s = s + a(k, i) * a(k, i);
        }
        f = a(i, i);
        g = -TransferSign(std::sqrt(s), f);
        h = f * g - s;
        a(i, i) = f - g;
        for (int j = l; j <= n; ++j) {
          s = 0.0;
          for (int k = i; k <= m; ++k) s = s + a(k, i) * a(k, j);
          f = s / h;
          for (int k = i; k <= m; ++k) a(k, j) = a(k, j) + f * a(k, i);
        }
        for (int k = i; k <= m; ++k) a(k, i) = a(k, i) * scale;
      }
    }
    sv[i] = scale * g;
    g = 0.0;
    s = 0.0;
    scale = 0.0;
    if (i <= m && i != n) {
      for (int k = l; k <= n; ++k) scale = scale + std::fabs(a(i, k));
      if (scale != 0.0) {
        for (int k = l; k <= n; ++k) {
          a(i, k) = a(i, k) / scale;
          s = s + a(i, k) * a(i, k);
        }
        f = a(i, l);
        g = -TransferSign(std::sqrt(s), f);
        h = f * g - s;
        a(i, l) = f - g;
        for (int k = l; k <= n; ++k) rv1[k] = a(i, k) / h;
        if (i != m) {
          // Each row j gets its own sum over k and its own update; rows are
          // taken a block at a time so that the columns are walked
          // contiguously. Every sum still runs over k in increasing order.
          std::array<double, kRowBlock> sums{};
          for (int j0 = l; j0 <= m; j0 += kRowBlock) {
            const int j1 = std::min(m, j0 + kRowBlock - 1);
            std::fill(sums.begin(), sums.end(), 0.0);
            for (int k = l; k <= n; ++k) {
              const double aik = a(i, k);
              for (int j = j0; j <= j1; ++j) sums[j - j0] = sums[j - j0] + a(j, k) * aik;
            }
            for (int k = l; k <= n; ++k) {
              const double rk = rv1[k];
              for (int j = j0; j <= j1; ++j) a(j, k) = a(j, k) + sums[j - j0] * rk;
            }
          }
        }
        for (int k = l; k <= n; ++k) a(i, k) = a(i, k) * scale;
      }
    }
    anorm = FloatMax(std::fabs(sv[i]) + std::fabs(rv1[i]), anorm);
  }

  // Phase 2: accumulation of the right-hand transformations in V. Step i
  // leaves row i right of the diagonal and column i below it 0, and no
  // earlier step (a larger i) writes or reads them: V is cleared row by row
  // first, and only a column that served as a reflector is cleared again.
  // Clearing every row and column in its step walked V by columns, a cache
  // miss per element.
  for (int r = lb; r <= n; ++r) {
    for (int c = lb; c <= n; ++c) v[r][c] = 0.0;
  }
  for (int i = n; i >= lb; --i) {
    if (i < n) {
      if (g != 0.0) {
        // Two divisions, in this order, so that nothing underflows.
        for (int j = l; j <= n; ++j) v[j][i] = (a(i, j) / a(i, l)) / g;
        // Every column j gets its own sum over k and its own update, and no
        // update touches another column's sum (column i lies outside l..n):
        // all sums first, then all updates, each walking V by rows. Every
        // sum still runs over k in increasing order, so the bits are those
        // of one column at a time; walking V by columns cost a cache miss
        // per element, seconds on a design of thousands of parameters.
        std::vector<double> sums(static_cast<std::size_t>(n - l + 1), 0.0);
        for (int k = l; k <= n; ++k) {
          const double aik = a(i, k);
          for (int j = l; j <= n; ++j) {
            sums[static_cast<std::size_t>(j - l)] =
                sums[static_cast<std::size_t>(j - l)] + aik * v[k][j];
          }
        }
        for (int k = l; k <= n; ++k) {
          const double vki = v[k][i];
          for (int j = l; j <= n; ++j) {
            v[k][j] = v[k][j] + sums[static_cast<std::size_t>(j - l)] * vki;
          }
        }
        for (int j = l; j <= n; ++j) v[j][i] = 0.0;
      }
    }
    v[i][i] = 1.0;
    g = rv1[i];
    l = i;
  }

  // Phase 3: accumulation of the left-hand transformations in A.
  for (int i = IntMin(m, n); i >= lb; --i) {
    l = i + 1;
    g = sv[i];
    for (int j = l; j <= n; ++j) a(i, j) = 0.0;
    if (g != 0.0) {
      for (int j = l; j <= n; ++j) {
        s = 0.0;
        for (int k = l; k <= m; ++k) s = s + a(k, i) * a(k, j);
        f = (s / a(i, i)) / g;
        for (int k = i; k <= m; ++k) a(k, j) = a(k, j) + f * a(k, i);
      }
      for (int j = i; j <= m; ++j) a(j, i) = a(j, i) / g;
    } else {
      for (int j = i; j <= m; ++j) a(j, i) = 0.0;
    }
    a(i, i) = a(i, i) + 1.0;
  }

  // Phase 4: diagonalisation of the bidiagonal form by implicitly shifted
  // QR sweeps.
  for (int kk = n; kk >= lb; --kk) {
    int its = 0;
    for (;;) {
      // Split test.
      bool cancel = false;
      int ll = kk;
      int nm = ll - 1;
      for (ll = kk; ll >= lb; --ll) {
        nm = ll - 1;
        // Stopping at Lb without the test changes nothing for finite data
        // (Rv1[Lb] is 0) and keeps a NaN yardstick from reading S[Lb-1].
        if (ll == lb || Negligible(rv1[ll], anorm)) break;
        if (Negligible(sv[nm], anorm)) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        double c = 0.0;
        s = 1.0;
        for (int i = ll; i <= kk; ++i) {
          f = s * rv1[i];
          rv1[i] = c * rv1[i];
          if (Negligible(f, anorm)) break;
          g = sv[i];
          h = Hypotenuse(f, g);
          sv[i] = h;
          c = g / h;
          s = -f / h;
          for (int j = lb; j <= m; ++j) {
            const double y = a(j, nm);
            const double z = a(j, i);
            a(j, nm) = y * c + z * s;
            a(j, i) = z * c - y * s;
          }
        }
      }
      double z = sv[kk];
      if (ll == kk) {
        if (z < 0.0) {
          sv[kk] = -z;
          for (int j = lb; j <= n; ++j) v[j][kk] = -v[j][kk];
        }
        break;
      }
      if (its == 30) return kMatNonConvergence;
      ++its;

      // Shift from the bottom 2x2 minor.
      double x = sv[ll];
      nm = kk - 1;
      double y = sv[nm];
      g = rv1[nm];
      h = rv1[kk];
      f = ((g + z) / h * (g - z) / y + y / h - h / y) * 0.5;
      g = Hypotenuse(f, 1.0);
      f = (y / (f + TransferSign(g, f)) - h) * (h / x) + (x - (z / x) * z);

      // QR sweep.
      double c = 1.0;
      s = 1.0;
      for (int j = ll; j <= nm; ++j) {
        const int i = j + 1;
        g = rv1[i];
        y = sv[i];
        h = s * g;
        g = c * g;
        z = Hypotenuse(f, h);
        rv1[j] = z;
        c = f / z;
        s = h / z;
        f = x * c + g * s;
        g = g * c - x * s;
        h = y * s;
        y = y * c;
        for (int r = lb; r <= n; ++r) {
          x = v[r][j];
          z = v[r][i];
          v[r][j] = x * c + z * s;
          v[r][i] = z * c - x * s;
        }
        z = Hypotenuse(f, h);
        sv[j] = z;
        if (z != 0.0) {
          c = f / z;
          s = h / z;
        }
        f = c * g + s * y;
        x = c * y - s * g;
        for (int r = lb; r <= m; ++r) {
          y = a(r, j);
          z = a(r, i);
          a(r, j) = y * c + z * s;
          a(r, i) = z * c - y * s;
        }
      }
      rv1[ll] = 0.0;
      rv1[kk] = f;
      sv[kk] = x;
    }
  }
  return kMatOk;
}

// X[Lb..Ub2] := least-squares solution of A·X = B[Lb..Ub1] from the
// decomposition U, S, V; zero singular values are left out.
template <class Mat>
void Solve(Mat& u, const TVector& sv, const TMatrix& v, const TVector& b, int lb, int ub1,
           int ub2, TVector& x) {
  TVector t;
  MakeVector(t, ub2);
  for (int i = lb; i <= ub2; ++i) {
    double ti = 0.0;
    if (sv[i] > 0.0) {
      double sum = 0.0;
      for (int j = lb; j <= ub1; ++j) sum = sum + u(j, i) * b[j];
      ti = sum / sv[i];
    }
    t[i] = ti;
  }
  for (int i = lb; i <= ub2; ++i) {
    double sum = 0.0;
    for (int j = lb; j <= ub2; ++j) sum = sum + v[i][j] * t[j];
    x[i] = sum;
  }
}

}  // namespace olsfit::svd_detail
