#include "numeric/refinement.h"

#include <cmath>
#include <algorithm>
#include <cstddef>

#include "numeric/compensated.h"

namespace olsfit::lsq_detail {

DesignColumns::DesignColumns(bool weighted, const TMatrix& x, const TVector& y,
                             const TVector& w, int n)
    : weighted_(weighted), x_(x), n_(n), constant_(static_cast<std::size_t>(n), 1.0) {
  const auto un = static_cast<std::size_t>(n);
  if (!weighted) {
    rhs_ = std::span<const double>(y).subspan(1, un);
    return;
  }
  weighted_rhs_.resize(un);
  for (std::size_t i = 0; i < un; ++i) {
    constant_[i] = std::sqrt(w[i + 1]);
    weighted_rhs_[i] = y[i + 1] * constant_[i];
  }
  rhs_ = weighted_rhs_;
  scratch_[0].resize(un);
  scratch_[1].resize(un);
}

std::span<const double> DesignColumns::Column(int j, int slot) {
  const auto un = static_cast<std::size_t>(n_);
  if (j == 0) return constant_;
  const std::span<const double> raw = x_[static_cast<std::size_t>(j)].subspan(1, un);
  if (!weighted_) return raw;
  std::vector<double>& out = scratch_[slot];
  for (std::size_t i = 0; i < un; ++i) out[i] = raw[i] * constant_[i];
  return out;
}

void RefineSolution(DesignColumns& a, int lb, int nvar, const TVector& s, const TMatrix& vs,
                    const TVector& norm, TVector& b, TVector& residuals) {
  const auto un = static_cast<std::size_t>(a.Rows());
  std::vector<double> r(un, 0.0), f(un), hi(un), lo(un), adx(un);
  TVector q, h, t, dx;
  MakeVector(q, nvar);
  MakeVector(h, nvar);
  MakeVector(t, nvar);
  MakeVector(dx, nvar);
  for (int k = lb; k <= nvar; ++k) q[k] = s[k] > 0.0 ? 1.0 / (s[k] * s[k]) : 0.0;
  const std::span<const double> rhs = a.Rhs();

  for (int step = 0; step < kMaxRefinementSteps; ++step) {
    // f = b − r − A·x, rounded once from twice the working precision.
    for (std::size_t i = 0; i < un; ++i) {
      hi[i] = rhs[i];
      lo[i] = 0.0;
    }
    AxpyCompensated(hi, lo, r, -1.0);
    for (int j = lb; j <= nvar; ++j) {
      if (norm[j] > 0.0) AxpyCompensated(hi, lo, a.Column(j), -b[j]);
    }
    for (std::size_t i = 0; i < un; ++i) f[i] = hi[i] + lo[i];

    // Aᵀf − g = Aᵀf + Aᵀr, and the correction through the scaled design:
    // (AᵀA)⁺ = D⁻¹·V·S⁻²·Vᵀ·D⁻¹.
    for (int j = lb; j <= nvar; ++j) {
      h[j] = 0.0;
      if (norm[j] > 0.0) {
        const std::span<const double> col = a.Column(j);
        h[j] = AddCompensated(DotCompensated(col, f), DotCompensated(col, r)).Value() / norm[j];
      }
    }
    for (int k = lb; k <= nvar; ++k) {
      double sum = 0.0;
      if (q[k] > 0.0) {
        for (int i = lb; i <= nvar; ++i) sum = sum + vs[i][k] * h[i];
      }
      t[k] = sum * q[k];
    }
    for (int i = lb; i <= nvar; ++i) {
      double sum = 0.0;
      for (int k = lb; k <= nvar; ++k) sum = sum + vs[i][k] * t[k];
      dx[i] = norm[i] > 0.0 ? sum / norm[i] : 0.0;
    }

    // dr = f − A·dx.
    for (std::size_t i = 0; i < un; ++i) adx[i] = 0.0;
    for (int j = lb; j <= nvar; ++j) {
      if (dx[j] == 0.0) continue;
      const std::span<const double> col = a.Column(j);
      const double c = dx[j];
      for (std::size_t i = 0; i < un; ++i) adx[i] = adx[i] + col[i] * c;
    }
    bool changed = false;
    for (int j = lb; j <= nvar; ++j) {
      const double next = b[j] + dx[j];
      if (next != b[j]) changed = true;
      b[j] = next;
    }
    for (std::size_t i = 0; i < un; ++i) r[i] = r[i] + (f[i] - adx[i]);
    if (!changed) break;
  }

  MakeVector(residuals, a.Rows());
  for (std::size_t i = 0; i < un; ++i) residuals[i + 1] = r[i];
}

namespace {

// The Cholesky factor L of a symmetric positive definite m × m matrix held
// row-major; L's lower triangle replaces the matrix's. False when a pivot is
// not positive: the matrix is singular to the precision it is held in.
bool CholeskyInPlace(std::vector<DoubleDouble>& a, std::size_t m) {
  auto at = [&](std::size_t i, std::size_t j) -> DoubleDouble& { return a[i * m + j]; };
  for (std::size_t j = 0; j < m; ++j) {
    DoubleDouble d = at(j, j);
    for (std::size_t k = 0; k < j; ++k) d = SubCompensated(d, MulCompensated(at(j, k), at(j, k)));
    if (!(d.hi > 0.0)) return false;
    const DoubleDouble pivot = SqrtCompensated(d);
    at(j, j) = pivot;
    for (std::size_t i = j + 1; i < m; ++i) {
      DoubleDouble sum = at(i, j);
      for (std::size_t k = 0; k < j; ++k) {
        sum = SubCompensated(sum, MulCompensated(at(i, k), at(j, k)));
      }
      at(i, j) = DivCompensated(sum, pivot);
    }
  }
  return true;
}

// Solves L·Lᵀ·x = b in place, L from CholeskyInPlace.
void CholeskySolve(const std::vector<DoubleDouble>& l, std::size_t m, std::span<DoubleDouble> x) {
  auto at = [&](std::size_t i, std::size_t j) { return l[i * m + j]; };
  for (std::size_t i = 0; i < m; ++i) {
    DoubleDouble sum = x[i];
    for (std::size_t k = 0; k < i; ++k) sum = SubCompensated(sum, MulCompensated(at(i, k), x[k]));
    x[i] = DivCompensated(sum, at(i, i));
  }
  for (std::size_t i = m; i-- > 0;) {
    DoubleDouble sum = x[i];
    for (std::size_t k = i + 1; k < m; ++k) {
      sum = SubCompensated(sum, MulCompensated(at(k, i), x[k]));
    }
    x[i] = DivCompensated(sum, at(i, i));
  }
}

// The covariance restricted to the columns the design does not leave empty
// (an empty column has no covariance), with AᵀA over the same columns in
// twice the working precision.
struct CovarianceSystem {
  std::vector<int> cols;           // parameter index of each kept column
  std::vector<DoubleDouble> gram;  // row-major, cols.size() squared

  std::size_t Size() const { return cols.size(); }
  const DoubleDouble& G(std::size_t i, std::size_t j) const { return gram[i * cols.size() + j]; }

  // Column b of I − G·X in twice the working precision, X = V over the
  // kept columns.
  void Residual(const TMatrix& v, std::size_t b, std::span<DoubleDouble> out) const {
    const std::size_t m = Size();
    const auto jb = static_cast<std::size_t>(cols[b]);
    for (std::size_t a = 0; a < m; ++a) {
      DoubleDouble acc{a == b ? 1.0 : 0.0, 0.0};
      for (std::size_t c = 0; c < m; ++c) {
        const double x = v[static_cast<std::size_t>(cols[c])][jb];
        acc = SubCompensated(acc, MulCompensated(G(a, c), DoubleDouble{x, 0.0}));
      }
      out[a] = acc;
    }
  }
};

// Adds the symmetric part of the correction D (m × m, row-major, over the
// kept columns) to V; true when V changed.
bool AddCorrection(const CovarianceSystem& sys, const std::vector<double>& d, TMatrix& v) {
  const std::size_t m = sys.Size();
  bool changed = false;
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t b = 0; b <= a; ++b) {
      const auto i = static_cast<std::size_t>(sys.cols[a]);
      const auto j = static_cast<std::size_t>(sys.cols[b]);
      const double c = v[i][j] + 0.5 * (d[a * m + b] + d[b * m + a]);
      if (c != v[i][j]) changed = true;
      v[i][j] = c;
      v[j][i] = c;
    }
  }
  return changed;
}

// X := X + (AᵀA)⁻¹·(I − AᵀA·X), the inverse applied through the Cholesky
// factor of AᵀA in twice the working precision. That factor is accurate
// whenever the squared condition number stays well inside the reach of the
// doubled precision, so one step leaves X right to the working precision.
void CorrectThroughCholesky(const CovarianceSystem& sys, const std::vector<DoubleDouble>& l,
                            TMatrix& v) {
  const std::size_t m = sys.Size();
  std::vector<DoubleDouble> column(m);
  std::vector<double> d(m * m);
  for (int step = 0; step < kMaxCovarianceSteps; ++step) {
    for (std::size_t b = 0; b < m; ++b) {
      sys.Residual(v, b, column);
      CholeskySolve(l, m, column);
      for (std::size_t a = 0; a < m; ++a) d[a * m + b] = column[a].Value();
    }
    if (!AddCorrection(sys, d, v)) break;
  }
}

// X := X + M·(I − AᵀA·X) with M the pseudo-inverse of the decomposition,
// D⁻¹·V·S⁻²·Vᵀ·D⁻¹, applied through its factors (an explicit M errs by
// ε·|M| without structure, which AᵀA magnifies by the squared condition
// number). It keeps every direction the decomposition dropped dropped, but
// each step shrinks the error only by about the condition number times the
// square root of the working precision: it is taken only where that is well
// below 1, and stopped when a correction grows instead of shrinking.
void CorrectThroughFactors(const CovarianceSystem& sys, int lb, int nvar, const TVector& s,
                           const TMatrix& vs, const TVector& norm, TMatrix& v) {
  const std::size_t m = sys.Size();
  TVector q;
  MakeVector(q, nvar);
  for (int k = lb; k <= nvar; ++k) q[k] = s[k] > 0.0 ? 1.0 / (s[k] * s[k]) : 0.0;
  std::vector<DoubleDouble> column(m);
  std::vector<double> e(m * m);  // D⁻¹·(I − G·X)
  std::vector<double> t(static_cast<std::size_t>(nvar - lb + 1) * m);
  std::vector<double> d(m * m);
  double last_size = 0.0;
  for (int step = 0; step < kMaxCovarianceSteps; ++step) {
    for (std::size_t b = 0; b < m; ++b) {
      sys.Residual(v, b, column);
      for (std::size_t a = 0; a < m; ++a) e[a * m + b] = column[a].Value() / norm[sys.cols[a]];
    }
    // T = S⁻²·Vᵀ·E, then the correction D⁻¹·V·T.
    for (int k = lb; k <= nvar; ++k) {
      const auto row = static_cast<std::size_t>(k - lb) * m;
      for (std::size_t b = 0; b < m; ++b) {
        double sum = 0.0;
        if (q[k] > 0.0) {
          for (std::size_t a = 0; a < m; ++a) sum = sum + vs[sys.cols[a]][k] * e[a * m + b];
        }
        t[row + b] = sum * q[k];
      }
    }
    double size = 0.0;
    for (std::size_t a = 0; a < m; ++a) {
      const int i = sys.cols[a];
      for (std::size_t b = 0; b < m; ++b) {
        double sum = 0.0;
        for (int k = lb; k <= nvar; ++k) {
          sum = sum + vs[i][k] * t[static_cast<std::size_t>(k - lb) * m + b];
        }
        d[a * m + b] = sum / norm[i];
        const int j = sys.cols[b];
        const double scale = std::sqrt(std::fabs(v[i][i] * v[j][j]));
        if (scale > 0.0) size = std::max(size, std::fabs(d[a * m + b]) / scale);
      }
    }
    if (step > 0 && size >= last_size) break;
    last_size = size;
    if (!AddCorrection(sys, d, v)) break;
  }
}

}  // namespace

void RefineCovariance(DesignColumns& a, int lb, int nvar, const TVector& s, const TMatrix& vs,
                      const TVector& norm, TMatrix& v) {
  double largest = 0.0;
  double smallest = 0.0;
  int kept = 0;
  for (int k = lb; k <= nvar; ++k) {
    if (s[k] <= 0.0) continue;
    ++kept;
    if (s[k] > largest) largest = s[k];
    if (smallest == 0.0 || s[k] < smallest) smallest = s[k];
  }
  if (smallest == 0.0 || largest <= kCovarianceRefinementCondition * smallest) return;

  CovarianceSystem sys;
  for (int j = lb; j <= nvar; ++j) {
    if (norm[j] > 0.0) sys.cols.push_back(j);
  }
  const std::size_t m = sys.Size();
  // AᵀA in twice the working precision: one pass per column over the
  // columns to its right.
  sys.gram.resize(m * m);
  for (std::size_t i = 0; i < m; ++i) {
    const std::span<const double> ci = a.Column(sys.cols[i], 0);
    for (std::size_t j = i; j < m; ++j) {
      sys.gram[i * m + j] = DotCompensated(ci, a.Column(sys.cols[j], 1));
      sys.gram[j * m + i] = sys.gram[i * m + j];
    }
  }

  // With every direction kept, the inverse and the pseudo-inverse agree and
  // the accurate factor serves; otherwise only the decomposition's own
  // pseudo-inverse keeps the dropped directions out.
  if (static_cast<std::size_t>(kept) == m) {
    std::vector<DoubleDouble> l = sys.gram;
    if (CholeskyInPlace(l, m)) {
      CorrectThroughCholesky(sys, l, v);
      return;
    }
  }
  if (largest <= kFactorisedCorrectionCondition * smallest) {
    CorrectThroughFactors(sys, lb, nvar, s, vs, norm, v);
  }
}

}  // namespace olsfit::lsq_detail
