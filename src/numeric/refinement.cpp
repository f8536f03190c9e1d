#include "numeric/refinement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "numeric/compensated.h"
#include "support/large_block.h"
#include "support/wide_clones.h"

namespace olsfit::lsq_detail {

DesignColumns::DesignColumns(bool weighted, const DesignSource& x, const TVector& y,
                             const TVector& w, int n)
    : weighted_(weighted), x_(x), n_(n) {
  const auto un = static_cast<std::size_t>(n);
  if (!weighted) {
    ones_.assign(kBlockRows, 1.0);
    rhs_ = std::span<const double>(y).subspan(1, un);
    return;
  }
  ResizeFresh(root_w_, un);
  ResizeFresh(weighted_rhs_, un);
  for (std::size_t i = 0; i < un; ++i) {
    root_w_[i] = std::sqrt(w[i + 1]);
    weighted_rhs_[i] = y[i + 1] * root_w_[i];
  }
  rhs_ = weighted_rhs_;
}

std::span<const double> DesignColumns::Block(int j, std::size_t first, std::size_t count,
                                             std::span<double> scratch) const {
  if (j == 0) {
    return weighted_ ? std::span<const double>(root_w_).subspan(first, count)
                     : std::span<const double>(ones_).first(count);
  }
  const std::span<double> values = scratch.first(count);
  x_.Column(j, first, values);
  if (weighted_) {
    for (std::size_t i = 0; i < count; ++i) values[i] = values[i] * root_w_[first + i];
  }
  return values;
}

std::vector<CategoryColumns> DesignColumns::Categories() const {
  if (weighted_) return {};
  return x_.Categories();
}

namespace {

// The refinement's plain loops over a block of rows, each value computed
// alone: wide vectors change how many at once, never a result.
OLSFIT_WIDE_CLONES void AddMultiple(double* acc, const double* column, double factor,
                                    std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i) acc[i] = acc[i] + column[i] * factor;
}

OLSFIT_WIDE_CLONES void AddPicked(double* __restrict acc, const double* __restrict terms,
                                  const std::uint32_t* __restrict pick, std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i) acc[i] = acc[i] + terms[pick[i]];
}

// r += f − A·dx.
OLSFIT_WIDE_CLONES void TakeUpdate(double* r, const double* f, const double* a_dx,
                                   std::size_t rows) {
  for (std::size_t i = 0; i < rows; ++i) r[i] = r[i] + (f[i] - a_dx[i]);
}

// The pseudo-inverse of AᵀA from the decomposition of the scaled design,
// D⁻¹·V·S⁻²·Vᵀ·D⁻¹, applied through its factors: 1/S² is 0 for a dropped
// direction, which no correction brings back.
class FactoredInverse {
 public:
  FactoredInverse(int lb, int nvar, const TVector& s, const TMatrix& vs, const TVector& norm)
      : lb_(lb), nvar_(nvar), vs_(vs), norm_(norm) {
    MakeVector(q_, nvar);
    MakeVector(h_, nvar);
    MakeVector(t_, nvar);
    for (int k = lb; k <= nvar; ++k) q_[k] = s[k] > 0.0 ? 1.0 / (s[k] * s[k]) : 0.0;
  }

  // Dx = (AᵀA)⁺·H over the parameters; an empty column's H is ignored and
  // its Dx is 0.
  void Apply(const TVector& h, TVector& dx) {
    for (int i = lb_; i <= nvar_; ++i) h_[i] = norm_[i] > 0.0 ? h[i] / norm_[i] : 0.0;
    for (int k = lb_; k <= nvar_; ++k) {
      double sum = 0.0;
      if (q_[k] > 0.0) {
        for (int i = lb_; i <= nvar_; ++i) sum = sum + vs_[i][k] * h_[i];
      }
      t_[k] = sum * q_[k];
    }
    for (int i = lb_; i <= nvar_; ++i) {
      double sum = 0.0;
      for (int k = lb_; k <= nvar_; ++k) sum = sum + vs_[i][k] * t_[k];
      dx[i] = norm_[i] > 0.0 ? sum / norm_[i] : 0.0;
    }
  }

 private:
  int lb_;
  int nvar_;
  const TMatrix& vs_;
  const TVector& norm_;
  TVector q_, h_, t_;
};

}  // namespace

void RefineSolution(const DesignColumns& a, int lb, int nvar, const TVector& s, const TMatrix& vs,
                    const TVector& norm, const GramSystem& gram, TVector& b, TVector& residuals) {
  constexpr std::size_t kBlock = DesignColumns::kBlockRows;
  const auto un = static_cast<std::size_t>(a.Rows());
  const auto np = static_cast<std::size_t>(nvar - lb + 1);
  // Observation-long, and fresh: large pages spare a fault per 4 KB. The
  // residuals are refined where the caller receives them (slots 1..N).
  MakeVector(residuals, a.Rows());
  const std::span<double> r = std::span<double>(residuals).subspan(1, un);
  LargeVector<double> f;
  ResizeFresh(f, un);
  std::vector<double> hi(kBlock), lo(kBlock), adx(kBlock);
  std::vector<double> scratch(np * kBlock);
  std::vector<std::span<const double>> cols(np);
  std::vector<DotAccumulator> atf(np), atr(np);
  TVector h, dx;
  MakeVector(h, nvar);
  MakeVector(dx, nvar);
  std::vector<DoubleDouble> rhs_dd(gram.Size());
  FactoredInverse inverse(lb, nvar, s, vs, norm);
  const std::span<const double> rhs = a.Rhs();

  // A categorical variable's dummy columns are 1 in at most one of them a
  // row: the passes take that one term, where the other columns' products
  // would all add exact zeros.
  const ColumnSteps steps(a.Categories(), lb, nvar);
  const std::size_t ncat = steps.Categories().size();
  std::vector<std::vector<std::uint32_t>> picks(ncat, std::vector<std::uint32_t>(kBlock));
  // A category's terms for the rows of each of its levels: of −x in f, of
  // dx in the residuals' update; slot 0, for the rows in none, is 0.
  std::vector<std::vector<double>> x_terms(ncat), dx_terms(ncat);
  std::vector<char> dx_any(ncat);
  std::vector<GroupSumAccumulator> cat_atf, cat_atr;
  auto dummies = [&](std::size_t g) {
    return static_cast<std::size_t>(steps.Categories()[g].levels - 1);
  };
  for (std::size_t g = 0; g < ncat; ++g) {
    cat_atf.emplace_back(dummies(g));
    cat_atr.emplace_back(dummies(g));
  }
  // Terms[k] := Value(j) for the dummy column j of slot k = 1, 2, ...;
  // true when any is not 0.
  auto set_terms = [&](std::size_t g, std::vector<double>& terms, auto value) {
    terms.assign(dummies(g) + 1, 0.0);
    bool any = false;
    for (std::size_t k = 1; k < terms.size(); ++k) {
      terms[k] = value(steps.Categories()[g].first_column + static_cast<int>(k) - 1);
      any = any || terms[k] != 0.0;
    }
    return any;
  };
  auto set_dx_terms = [&] {
    for (std::size_t g = 0; g < ncat; ++g) {
      dx_any[g] = set_terms(g, dx_terms[g], [&](int j) { return dx[j]; });
    }
  };
  // The columns of one block of rows.
  auto load = [&](std::size_t first, std::size_t rows) {
    steps.ForEach(
        [&](int j) {
          const auto c = static_cast<std::size_t>(j - lb);
          cols[c] = a.Block(j, first, rows, std::span<double>(scratch).subspan(c * kBlock, kBlock));
        },
        [&](std::size_t g) {
          CategoryPositions(steps.Categories()[g], first,
                            std::span<std::uint32_t>(picks[g]).first(rows));
        });
  };
  // dr = f − A·dx, r += dr over one block: the end of the previous step.
  auto update_residuals = [&](std::size_t first, std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) adx[i] = 0.0;
    steps.ForEach(
        [&](int j) {
          const double d = dx[j];
          if (d == 0.0) return;
          AddMultiple(adx.data(), cols[static_cast<std::size_t>(j - lb)].data(), d, rows);
        },
        [&](std::size_t g) {
          if (!dx_any[g]) return;
          AddPicked(adx.data(), dx_terms[g].data(), picks[g].data(), rows);
        });
    TakeUpdate(r.data() + first, f.data() + first, adx.data(), rows);
  };

  bool pending = false;  // dx of the last step not yet taken into r
  for (int step = 0; step < kMaxRefinementSteps; ++step) {
    // One pass: the previous step's residual update, then f = b − r − A·x
    // rounded once from twice the working precision, and Aᵀf and Aᵀr.
    for (std::size_t c = 0; c < np; ++c) atf[c] = atr[c] = DotAccumulator();
    for (std::size_t g = 0; g < ncat; ++g) {
      cat_atf[g] = cat_atr[g] = GroupSumAccumulator(dummies(g));
      set_terms(g, x_terms[g], [&](int j) { return norm[j] > 0.0 ? -b[j] : 0.0; });
    }
    if (pending) set_dx_terms();
    for (std::size_t first = 0; first < un; first += kBlock) {
      const std::size_t rows = std::min(kBlock, un - first);
      load(first, rows);
      if (pending) update_residuals(first, rows);
      const std::span<double> bhi = std::span<double>(hi).first(rows);
      const std::span<double> blo = std::span<double>(lo).first(rows);
      const std::span<const double> br = std::span<const double>(r).subspan(first, rows);
      const std::span<double> bf = std::span<double>(f).subspan(first, rows);
      for (std::size_t i = 0; i < rows; ++i) {
        bhi[i] = rhs[first + i];
        blo[i] = 0.0;
      }
      // The first step starts from r = 0, whose terms add exact zeros: they
      // are left out, which spares a third of that pass's products.
      if (step > 0) AxpyCompensated(bhi, blo, br, -1.0);
      steps.ForEach(
          [&](int j) {
            if (norm[j] > 0.0) {
              AxpyCompensated(bhi, blo, cols[static_cast<std::size_t>(j - lb)], -b[j]);
            }
          },
          [&](std::size_t g) {
            AddPickedCompensated(bhi, blo, std::span<const std::uint32_t>(picks[g]).first(rows),
                                 x_terms[g]);
          });
      for (std::size_t i = 0; i < rows; ++i) bf[i] = bhi[i] + blo[i];
      steps.ForEach(
          [&](int j) {
            if (norm[j] <= 0.0) return;
            const auto c = static_cast<std::size_t>(j - lb);
            atf[c].Add(cols[c], bf);
            if (step > 0) atr[c].Add(cols[c], br);
          },
          [&](std::size_t g) {
            const std::span<const std::uint32_t> pick =
                std::span<const std::uint32_t>(picks[g]).first(rows);
            cat_atf[g].Add(pick, bf);
            if (step > 0) cat_atr[g].Add(pick, br);
          });
    }

    // Aᵀf − g = Aᵀf + Aᵀr, and the correction through the accurate factor
    // of AᵀA, or through the scaled design: (AᵀA)⁺ = D⁻¹·V·S⁻²·Vᵀ·D⁻¹.
    auto normal_residual = [&](int j) {
      const int g = steps.CategoryOf(j);
      if (g < 0) {
        const auto c = static_cast<std::size_t>(j - lb);
        return AddCompensated(atf[c].Value(), atr[c].Value());
      }
      const auto cat = static_cast<std::size_t>(g);
      const auto slot = static_cast<std::size_t>(j - steps.Categories()[cat].first_column + 1);
      return AddCompensated(cat_atf[cat].Value(slot), cat_atr[cat].Value(slot));
    };
    if (gram.Factored()) {
      for (std::size_t k = 0; k < gram.Size(); ++k) rhs_dd[k] = normal_residual(gram.Col(k));
      gram.Solve(rhs_dd);
      for (int j = lb; j <= nvar; ++j) dx[j] = 0.0;
      for (std::size_t k = 0; k < gram.Size(); ++k) dx[gram.Col(k)] = rhs_dd[k].Value();
    } else {
      for (int j = lb; j <= nvar; ++j) h[j] = norm[j] > 0.0 ? normal_residual(j).Value() : 0.0;
      inverse.Apply(h, dx);
    }

    bool changed = false;
    for (int j = lb; j <= nvar; ++j) {
      const double next = b[j] + dx[j];
      if (next != b[j]) changed = true;
      b[j] = next;
    }
    pending = true;
    if (!changed) break;
  }
  set_dx_terms();
  for (std::size_t first = 0; first < un; first += kBlock) {
    const std::size_t rows = std::min(kBlock, un - first);
    load(first, rows);
    update_residuals(first, rows);
  }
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

// Adds the symmetric part of the correction D (m × m, row-major, over the
// kept columns) to V; true when V changed.
bool AddCorrection(const GramSystem& gram, const std::vector<double>& d, TMatrix& v) {
  const std::size_t m = gram.Size();
  bool changed = false;
  for (std::size_t a = 0; a < m; ++a) {
    for (std::size_t b = 0; b <= a; ++b) {
      const auto i = static_cast<std::size_t>(gram.Col(a));
      const auto j = static_cast<std::size_t>(gram.Col(b));
      const double c = v[i][j] + 0.5 * (d[a * m + b] + d[b * m + a]);
      if (c != v[i][j]) changed = true;
      v[i][j] = c;
      v[j][i] = c;
    }
  }
  return changed;
}

// X := X + (AᵀA)⁻¹·(I − AᵀA·X), the inverse applied through the accurate
// factor: one step leaves X right to the working precision, a second
// confirms it.
void CorrectThroughCholesky(const GramSystem& gram, TMatrix& v) {
  const std::size_t m = gram.Size();
  std::vector<DoubleDouble> column(m);
  std::vector<double> d(m * m);
  for (int step = 0; step < kMaxCovarianceSteps; ++step) {
    for (std::size_t b = 0; b < m; ++b) {
      gram.Residual(v, b, column);
      gram.Solve(column);
      for (std::size_t a = 0; a < m; ++a) d[a * m + b] = column[a].Value();
    }
    if (!AddCorrection(gram, d, v)) break;
  }
}

// X := X + M·(I − AᵀA·X) with M the decomposition's pseudo-inverse applied
// through its factors (an explicit M errs by ε·|M| without structure, which
// AᵀA magnifies by the squared condition number). It keeps every dropped
// direction dropped, but each step shrinks the error only by about the
// condition number times the square root of the working precision: it is
// taken only where that is well below 1, and stopped when a correction
// grows instead of shrinking.
void CorrectThroughFactors(const GramSystem& gram, FactoredInverse& inverse, int nvar,
                           TMatrix& v) {
  const std::size_t m = gram.Size();
  std::vector<DoubleDouble> column(m);
  std::vector<double> d(m * m);
  TVector h, dx;
  MakeVector(h, nvar);
  MakeVector(dx, nvar);
  double last_size = 0.0;
  for (int step = 0; step < kMaxCovarianceSteps; ++step) {
    double size = 0.0;
    for (std::size_t b = 0; b < m; ++b) {
      gram.Residual(v, b, column);
      for (std::size_t a = 0; a < m; ++a) h[gram.Col(a)] = column[a].Value();
      inverse.Apply(h, dx);
      const int j = gram.Col(b);
      for (std::size_t a = 0; a < m; ++a) {
        const int i = gram.Col(a);
        d[a * m + b] = dx[i];
        const double scale = std::sqrt(std::fabs(v[i][i] * v[j][j]));
        if (scale > 0.0) size = std::max(size, std::fabs(dx[i]) / scale);
      }
    }
    if (step > 0 && size >= last_size) break;
    last_size = size;
    if (!AddCorrection(gram, d, v)) break;
  }
}

}  // namespace

GramSystem::GramSystem(const DesignColumns& a, int lb, int nvar, const TVector& s,
                       const TVector& norm) {
  double largest = 0.0;
  double smallest = 0.0;
  std::size_t kept = 0;
  for (int k = lb; k <= nvar; ++k) {
    if (s[k] <= 0.0) continue;
    ++kept;
    if (s[k] > largest) largest = s[k];
    if (smallest == 0.0 || s[k] < smallest) smallest = s[k];
  }
  if (smallest == 0.0 || largest <= kCovarianceRefinementCondition * smallest) return;
  condition_ = largest / smallest;

  for (int j = lb; j <= nvar; ++j) {
    if (norm[j] > 0.0) cols_.push_back(j);
  }
  const std::size_t m = cols_.size();
  // All the sums advance together one block of rows at a time, so the
  // design is read from memory once rather than once per pair of columns.
  constexpr std::size_t kBlock = DesignColumns::kBlockRows;
  const auto n = static_cast<std::size_t>(a.Rows());
  std::vector<DotAccumulator> sums(m * (m + 1) / 2);
  std::vector<double> scratch(m * kBlock);
  std::vector<std::span<const double>> block(m);
  for (std::size_t first = 0; first < n; first += kBlock) {
    const std::size_t rows = std::min(kBlock, n - first);
    for (std::size_t c = 0; c < m; ++c) {
      block[c] = a.Block(cols_[c], first, rows,
                         std::span<double>(scratch).subspan(c * kBlock, kBlock));
    }
    std::size_t pair = 0;
    for (std::size_t i = 0; i < m; ++i) {
      for (std::size_t j = i; j < m; ++j) sums[pair++].Add(block[i], block[j]);
    }
  }
  gram_.resize(m * m);
  std::size_t pair = 0;
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i; j < m; ++j) {
      gram_[i * m + j] = sums[pair++].Value();
      gram_[j * m + i] = gram_[i * m + j];
    }
  }
  // With every direction kept, the inverse and the pseudo-inverse agree;
  // otherwise only the decomposition's own pseudo-inverse keeps the dropped
  // directions out, and there is no factor.
  if (kept == m) {
    factor_ = gram_;
    if (!CholeskyInPlace(factor_, m)) factor_.clear();
  }
}

void GramSystem::Residual(const TMatrix& v, std::size_t b, std::span<DoubleDouble> out) const {
  const std::size_t m = Size();
  const auto jb = static_cast<std::size_t>(cols_[b]);
  for (std::size_t a = 0; a < m; ++a) {
    DoubleDouble acc{a == b ? 1.0 : 0.0, 0.0};
    for (std::size_t c = 0; c < m; ++c) {
      const double x = v[static_cast<std::size_t>(cols_[c])][jb];
      acc = SubCompensated(acc, MulCompensated(G(a, c), DoubleDouble{x, 0.0}));
    }
    out[a] = acc;
  }
}

void GramSystem::Solve(std::span<DoubleDouble> x) const {
  const std::size_t m = Size();
  auto l = [&](std::size_t i, std::size_t j) { return factor_[i * m + j]; };
  for (std::size_t i = 0; i < m; ++i) {
    DoubleDouble sum = x[i];
    for (std::size_t k = 0; k < i; ++k) sum = SubCompensated(sum, MulCompensated(l(i, k), x[k]));
    x[i] = DivCompensated(sum, l(i, i));
  }
  for (std::size_t i = m; i-- > 0;) {
    DoubleDouble sum = x[i];
    for (std::size_t k = i + 1; k < m; ++k) {
      sum = SubCompensated(sum, MulCompensated(l(k, i), x[k]));
    }
    x[i] = DivCompensated(sum, l(i, i));
  }
}

void RefineCovariance(const GramSystem& gram, int lb, int nvar, const TVector& s,
                      const TMatrix& vs, const TVector& norm, TMatrix& v) {
  if (!gram.Formed()) return;
  if (gram.Factored()) {
    CorrectThroughCholesky(gram, v);
  } else if (gram.Condition() <= kFactorisedCorrectionCondition) {
    FactoredInverse inverse(lb, nvar, s, vs, norm);
    CorrectThroughFactors(gram, inverse, nvar, v);
  }
}

}  // namespace olsfit::lsq_detail
