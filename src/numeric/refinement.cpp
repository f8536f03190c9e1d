#include "numeric/refinement.h"

#include <cmath>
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

void RefineCovariance(DesignColumns& a, int lb, int nvar, const TVector& s, const TVector& norm,
                      TMatrix& v) {
  double largest = 0.0;
  double smallest = 0.0;
  for (int k = lb; k <= nvar; ++k) {
    if (s[k] <= 0.0) continue;
    if (s[k] > largest) largest = s[k];
    if (smallest == 0.0 || s[k] < smallest) smallest = s[k];
  }
  if (smallest == 0.0 || largest <= kCovarianceRefinementCondition * smallest) return;

  // AᵀA in twice the working precision: one pass per column over the
  // columns to its right.
  const auto p = static_cast<std::size_t>(nvar - lb + 1);
  std::vector<DoubleDouble> gram(p * p);
  auto g = [&](int i, int j) -> DoubleDouble& {
    return gram[static_cast<std::size_t>(i - lb) * p + static_cast<std::size_t>(j - lb)];
  };
  for (int i = lb; i <= nvar; ++i) {
    if (norm[i] <= 0.0) continue;
    const std::span<const double> ci = a.Column(i, 0);
    for (int j = i; j <= nvar; ++j) {
      if (norm[j] <= 0.0) continue;
      g(i, j) = DotCompensated(ci, a.Column(j, 1));
      g(j, i) = g(i, j);
    }
  }

  // Residual correction of the inverse X: E = I − G·X in twice the working
  // precision, X := X + X·E. Two steps; each gains the digits the first
  // inverse had.
  TMatrix e, next;
  MakeMatrix(e, nvar, nvar);
  MakeMatrix(next, nvar, nvar);
  for (int step = 0; step < 2; ++step) {
    for (int i = lb; i <= nvar; ++i) {
      for (int j = lb; j <= nvar; ++j) {
        DoubleDouble acc{i == j ? 1.0 : 0.0, 0.0};
        for (int k = lb; k <= nvar; ++k) {
          const DoubleDouble prod = MulCompensated(-g(i, k).hi, v[k][j]);
          acc = AddCompensated(acc, DoubleDouble{prod.hi, prod.lo - g(i, k).lo * v[k][j]});
        }
        e[i][j] = acc.Value();
      }
    }
    for (int i = lb; i <= nvar; ++i) {
      for (int j = lb; j <= nvar; ++j) {
        double sum = 0.0;
        for (int k = lb; k <= nvar; ++k) sum = sum + v[i][k] * e[k][j];
        next[i][j] = v[i][j] + sum;
      }
    }
    for (int i = lb; i <= nvar; ++i) {
      for (int j = lb; j <= i; ++j) {
        const double c = 0.5 * (next[i][j] + next[j][i]);
        v[i][j] = c;
        v[j][i] = c;
      }
    }
  }
}

}  // namespace olsfit::lsq_detail
