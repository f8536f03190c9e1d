#include "numeric/tall_qr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/least_squares.h"
#include "numeric/gram_qr.h"
#include "numeric/least_squares_paths.h"
#include "test_helpers.h"

namespace olsfit {
namespace {

using qr_detail::kBlockRows;
using qr_detail::TallTriangle;
using testing_numeric::Uniform;

// Rows of a dense test matrix, row-major.
struct Dense {
  int rows, cols;
  std::vector<double> a;
  double operator()(int i, int j) const { return a[static_cast<std::size_t>(i * cols + j)]; }
};

Dense RandomDense(int rows, int cols, std::uint64_t seed) {
  Dense d{rows, cols, {}};
  Uniform u(seed);
  for (int i = 0; i < rows * cols; ++i) d.a.push_back(u.Next());
  return d;
}

// Folds the rows of D into a triangle, kBlockRows at a time, the last block
// padded with zero rows.
TallTriangle Factor(const Dense& d) {
  TallTriangle t(d.cols);
  std::vector<double> block(static_cast<std::size_t>(kBlockRows * d.cols));
  for (int first = 0; first < d.rows; first += kBlockRows) {
    std::fill(block.begin(), block.end(), 0.0);
    for (int i = first; i < std::min(d.rows, first + kBlockRows); ++i) {
      for (int j = 0; j < d.cols; ++j) block[static_cast<std::size_t>(j * kBlockRows + i - first)] = d(i, j);
    }
    t.Fold(block);
  }
  return t;
}

TEST(TallTriangle, GramMatrixOfTheFactorIsThatOfTheRows) {
  // RᵀR = AᵀA whatever the row count: less than one block, exactly one, and
  // block boundaries that cut the rows anywhere.
  for (int rows : {3, kBlockRows, kBlockRows + 1, 3 * kBlockRows + 17}) {
    SCOPED_TRACE(rows);
    const Dense d = RandomDense(rows, 6, 77 + static_cast<std::uint64_t>(rows));
    const TallTriangle t = Factor(d);
    for (int p = 0; p < d.cols; ++p) {
      for (int q = 0; q < d.cols; ++q) {
        double ata = 0.0, rtr = 0.0;
        for (int i = 0; i < rows; ++i) ata += d(i, p) * d(i, q);
        for (int k = 0; k < d.cols; ++k) rtr += t(k, p) * t(k, q);
        EXPECT_NEAR(rtr, ata, 1e-13 * rows) << p << "," << q;
        if (p > q) {
          EXPECT_EQ(t(p, q), 0.0);
        }
      }
    }
  }
}

TEST(TallTriangle, ZeroRowsAndZeroColumnsChangeNothing) {
  const Dense d = RandomDense(2 * kBlockRows + 5, 4, 9);
  // Column 2 all zero.
  Dense z = d;
  for (int i = 0; i < z.rows; ++i) z.a[static_cast<std::size_t>(i * z.cols + 2)] = 0.0;
  const TallTriangle once = Factor(z);
  // A further block of zero rows leaves every bit as it was.
  TallTriangle twice = Factor(z);
  std::vector<double> zeros(static_cast<std::size_t>(kBlockRows * z.cols), 0.0);
  twice.Fold(zeros);
  for (int i = 0; i < z.cols; ++i) {
    for (int j = 0; j < z.cols; ++j) {
      EXPECT_EQ(once(i, j), twice(i, j)) << i << "," << j;
      if (j == 2) {
        EXPECT_EQ(once(i, j), 0.0) << i;
      }
    }
  }
}

struct Problem {
  TMatrix x;
  TVector y, w;
  int n, nvar;
};

// A tall random design, columns in very different units, and one column
// (when ZeroCol > 0) all zero as an empty dummy gives.
Problem RandomProblem(int n, int nvar, std::uint64_t seed, int zero_col = 0) {
  Problem p{{}, {}, {}, n, nvar};
  MakeMatrix(p.x, nvar, n);
  MakeVector(p.y, n);
  MakeVector(p.w, n);
  Uniform u(seed);
  for (int i = 1; i <= n; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= nvar; ++j) {
      const double unit = std::pow(10.0, (j % 5) - 2);
      p.x[j][i] = j == zero_col ? 0.0 : unit * (u.Next() + 0.1 * j);
      sum += p.x[j][i] / unit;
    }
    p.y[i] = 3.0 + sum + 0.5 * u.Next();
    p.w[i] = 1.0 + 0.5 * u.Next();
  }
  return p;
}

struct Estimates {
  int res;
  TVector b;
  TMatrix v;
};

using Path = int (*)(bool, const TMatrix&, const TVector&, const TVector&, int, int, bool,
                     TVector&, TMatrix&, TVector*, int*);

Estimates FitWith(Path path, const Problem& p, bool weighted, bool with_constant) {
  Estimates e;
  MakeVector(e.b, p.nvar);
  MakeMatrix(e.v, p.nvar, p.nvar);
  e.res = path(weighted, p.x, p.y, p.w, p.n, p.nvar, with_constant, e.b, e.v, nullptr, nullptr);
  return e;
}

// Agreement of two fits of a well-conditioned design: rounding only.
constexpr double kAgree = 1e-11;

void ExpectSameFit(const Estimates& a, const Estimates& b, int lb, int nvar) {
  ASSERT_EQ(a.res, kMatOk);
  ASSERT_EQ(b.res, kMatOk);
  for (int i = lb; i <= nvar; ++i) {
    EXPECT_NEAR(a.b[i], b.b[i], kAgree * std::fabs(b.b[i]) + 1e-300) << "b" << i;
    for (int j = lb; j <= nvar; ++j) {
      const double scale = std::sqrt(std::fabs(b.v[i][i] * b.v[j][j]));
      EXPECT_NEAR(a.v[i][j], b.v[i][j], kAgree * scale) << "v" << i << "," << j;
    }
  }
}

TEST(TallLeastSquares, AgreesWithTheDirectPathOnRandomTallDesigns) {
  struct Case {
    const char* name;
    int n, nvar;
    bool weighted, with_constant;
  };
  const Case cases[] = {
      {"one block", kBlockRows - 3, 4, false, true},
      {"boundary inside the rows", 5 * kBlockRows + 11, 7, false, true},
      {"whole blocks", 8 * kBlockRows, 12, false, false},
      {"weighted", 1000, 6, true, true},
      {"weighted, no constant", 777, 9, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Problem p = RandomProblem(c.n, c.nvar, 1000 + static_cast<std::uint64_t>(c.n));
    const Estimates tall = FitWith(lsq_detail::TallLeastSquares, p, c.weighted, c.with_constant);
    const Estimates direct = FitWith(lsq_detail::DirectLeastSquares, p, c.weighted, c.with_constant);
    ExpectSameFit(tall, direct, c.with_constant ? 0 : 1, c.nvar);
  }
}

TEST(SvdLeastSquares, AllZeroColumnGetsExactlyZeroEstimateAndCovariance) {
  // An empty dummy anywhere in the design, on either path: its estimate and
  // covariance are exactly 0, not rounding noise that a t value would call
  // significant.
  struct Case {
    const char* name;
    Path path;
    int n, zero_col;
  };
  const Case cases[] = {
      {"tall, first", lsq_detail::TallLeastSquares, 3 * kBlockRows + 7, 1},
      {"tall, middle", lsq_detail::TallLeastSquares, 3 * kBlockRows + 7, 3},
      {"tall, last", lsq_detail::TallLeastSquares, 3 * kBlockRows + 7, 6},
      {"direct, first", lsq_detail::DirectLeastSquares, 40, 1},
      {"direct, middle", lsq_detail::DirectLeastSquares, 40, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Problem p = RandomProblem(c.n, 6, 4242, c.zero_col);
    const Estimates e = FitWith(c.path, p, false, true);
    ASSERT_EQ(e.res, kMatOk);
    EXPECT_EQ(e.b[c.zero_col], 0.0);
    for (int k = 0; k <= 6; ++k) {
      EXPECT_EQ(e.v[c.zero_col][k], 0.0) << k;
      EXPECT_EQ(e.v[k][c.zero_col], 0.0) << k;
    }
    // The other estimates are the fit without the column.
    const Estimates other = FitWith(c.path == lsq_detail::TallLeastSquares
                                        ? lsq_detail::DirectLeastSquares
                                        : lsq_detail::TallLeastSquares,
                                    p, false, true);
    ExpectSameFit(e, other, 0, 6);
  }
}

TEST(TallLeastSquares, NonConvergenceLeavesEstimatesAndCovarianceAlone) {
  Problem p = RandomProblem(2 * kBlockRows, 3, 5);
  p.x[2][17] = std::numeric_limits<double>::quiet_NaN();
  Estimates e;
  MakeVector(e.b, 3);
  MakeMatrix(e.v, 3, 3);
  e.b[1] = 7.0;
  e.v[1][1] = 7.0;
  EXPECT_EQ(lsq_detail::TallLeastSquares(false, p.x, p.y, p.w, p.n, 3, true, e.b, e.v),
            kMatNonConvergence);
  EXPECT_EQ(e.b[1], 7.0);
  EXPECT_EQ(e.v[1][1], 7.0);
}

TEST(SvdLeastSquares, TakesTheTallPathFromTheSwitchOn) {
  using lsq_detail::kMinTallRows;
  struct Case {
    const char* name;
    int n, nvar;
    bool with_constant, tall;
  };
  // Parameters p = nvar + 1 with a constant; the tall path needs
  // N >= kMinTallRows and N >= 2·(p + 1).
  const Case cases[] = {
      {"just below the row minimum", kMinTallRows - 1, 3, true, false},
      {"at the row minimum", kMinTallRows, 3, true, true},
      {"just below twice the columns", 2 * (kMinTallRows / 2 + 1) - 1, kMinTallRows / 2, false,
       false},
      {"at twice the columns", 2 * (kMinTallRows / 2 + 1), kMinTallRows / 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Problem p = RandomProblem(c.n, c.nvar, 31 + static_cast<std::uint64_t>(c.n));
    const Estimates fit = FitWith(SvdLeastSquares, p, false, c.with_constant);
    const Estimates tall = FitWith(lsq_detail::TallLeastSquares, p, false, c.with_constant);
    const Estimates direct = FitWith(lsq_detail::DirectLeastSquares, p, false, c.with_constant);
    const Estimates& expected = c.tall ? tall : direct;
    ASSERT_EQ(fit.res, kMatOk);
    EXPECT_EQ(fit.b, expected.b);
    EXPECT_EQ(fit.v[1][1], expected.v[1][1]);
    // Either side of the switch the two paths give the same fit.
    ExpectSameFit(tall, direct, c.with_constant ? 0 : 1, c.nvar);
  }
}

namespace gram {

// Column-major [A | b] of a tall matrix with Cols columns whose last column
// is the first one plus Spread times noise: the smaller Spread, the worse
// the condition (about 1/Spread). Spread 0 repeats the column; Zero >= 0
// empties that column.
struct Tall {
  int rows, cols;
  std::vector<double> a;  // (rows) × (cols + 1), column-major
  double& operator()(int i, int j) { return a[static_cast<std::size_t>(j * rows + i)]; }
};

Tall NearlyCollinear(int rows, int cols, double spread, std::uint64_t seed, int zero = -1) {
  Tall t{rows, cols, std::vector<double>(static_cast<std::size_t>(rows * (cols + 1)))};
  Uniform u(seed);
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j <= cols; ++j) t(i, j) = u.Next() + (j == 0 ? 2.0 : 0.0);
    t(i, cols - 1) = t(i, 0) + spread * u.Next();
    if (zero >= 0) t(i, zero) = 0.0;
  }
  return t;
}

bool Factor(Tall& t, std::vector<double>& r, std::vector<double>& qtb) {
  return qr_detail::GramTriangle(
      t.rows, t.cols,
      [&](std::int64_t first, int rows, double* block) {
        for (int j = 0; j <= t.cols; ++j) {
          for (int i = 0; i < rows; ++i) {
            block[static_cast<std::size_t>(j * qr_detail::kGramBlockStride + i)] =
                t(static_cast<int>(first) + i, j);
          }
        }
      },
      r, qtb);
}

TEST(GramTriangle, GivesTheHouseholderFactorUpToTheSignsOfItsRows) {
  // Against the Householder fold of the same [A | b]: |R| and |Qᵀb| agree to
  // rounding, across block boundaries and for condition numbers up to 1e4.
  struct Case {
    int rows, cols;
    double spread;
  };
  // Widths on and off the kernels' tiles of four columns, and last blocks
  // whole, short of a run of eight rows, and short of the solve's 64; then
  // widths at the edge where [A | b] leaves the kernels for OpenBLAS (80
  // columns), on one side in both passes, across it between the passes (A
  // narrow, [A | b] wide), and far past it.
  const Case cases[] = {{5, 3, 1.0},
                        {7, 1, 1.0},
                        {qr_detail::kGramBlockRows, 6, 0.5},
                        {qr_detail::kGramBlockRows + 7, 4, 0.5},
                        {2 * qr_detail::kGramBlockRows + 37, 9, 1e-2},
                        {3000, 12, 1e-4},
                        {1100, 79, 0.5},
                        {1100, 80, 0.5},
                        {1500, 120, 1e-2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows, spread " << c.spread);
    Tall t = NearlyCollinear(c.rows, c.cols, c.spread, 31 + static_cast<std::uint64_t>(c.rows));
    std::vector<double> r, qtb;
    ASSERT_TRUE(Factor(t, r, qtb));
    Dense d{c.rows, c.cols + 1, {}};
    for (int i = 0; i < c.rows; ++i) {
      for (int j = 0; j <= c.cols; ++j) d.a.push_back(t(i, j));
    }
    const TallTriangle h = Factor(d);
    const auto m = static_cast<std::size_t>(c.cols);
    for (int i = 0; i < c.cols; ++i) {
      // The Householder rows may have either sign; R's diagonal is positive.
      const double sign = h(i, i) < 0.0 ? -1.0 : 1.0;
      EXPECT_GT(r[static_cast<std::size_t>(i) * m + static_cast<std::size_t>(i)], 0.0);
      for (int j = 0; j < c.cols; ++j) {
        const double expected = j < i ? 0.0 : sign * h(i, j);
        const double scale = std::fabs(h(j, j)) + std::fabs(h(0, j));
        EXPECT_NEAR(r[static_cast<std::size_t>(j) * m + static_cast<std::size_t>(i)], expected,
                    1e-12 * scale / c.spread)
            << i << "," << j;
      }
      EXPECT_NEAR(qtb[static_cast<std::size_t>(i)], sign * h(i, c.cols),
                  1e-12 * std::fabs(h(0, c.cols)) / c.spread + 1e-12)
          << i;
    }
  }
}

TEST(GramTriangle, RefusesWhatTheGramMatrixCannotCarry) {
  struct Case {
    const char* name;
    double spread;
    int zero;
  };
  const Case cases[] = {
      {"a repeated column", 0.0, -1},
      {"an all-zero column", 1.0, 1},
      {"condition about 1e7", 1e-7, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tall t = NearlyCollinear(2000, 5, c.spread, 77, c.zero);
    std::vector<double> r, qtb;
    EXPECT_FALSE(Factor(t, r, qtb));
  }
}

}  // namespace gram

TEST(TallLeastSquares, GramRouteAgreesWithTheHouseholderReduction) {
  // After the refinement the two reductions give the same estimates and
  // covariance, weighted or not, from a well-conditioned design to one at
  // the route's condition limit; past the limit (1e-6) the Householder
  // reduction runs. The Gram route takes its column scaling from its own
  // first pass: columns eleven orders of magnitude apart and an empty one
  // must come out as the Householder reduction's do.
  struct Case {
    int n, nvar;
    double spread;
    bool weighted, with_constant, mixed_scales;
  };
  const Case cases[] = {{300, 4, 1.0, false, true, false},
                        {5000, 12, 1e-2, false, true, false},
                        {5000, 12, 1e-4, true, true, false},
                        {3000, 10, 1e-2, true, true, true},
                        {3000, 10, 1e-2, false, false, true},
                        {4000, 8, 1e-6, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.n << " rows, spread " << c.spread << ", mixed scales "
                                      << c.mixed_scales);
    Problem p = RandomProblem(c.n, c.nvar, 500 + static_cast<std::uint64_t>(c.n));
    Uniform u(9);
    for (int i = 1; i <= c.n; ++i) p.x[c.nvar][i] = p.x[1][i] * 3.0 + c.spread * u.Next();
    for (int i = 1; c.mixed_scales && i <= c.n; ++i) {
      p.x[2][i] = p.x[2][i] * 1e6;
      p.x[3][i] = p.x[3][i] * 1e-5;
      p.x[4][i] = 0.0;
    }
    const Estimates gram = FitWith(lsq_detail::TallLeastSquares, p, c.weighted, c.with_constant);
    const Estimates householder =
        FitWith(lsq_detail::HouseholderTallLeastSquares, p, c.weighted, c.with_constant);
    const int lb = c.with_constant ? 0 : 1;
    ASSERT_EQ(gram.res, kMatOk);
    ASSERT_EQ(householder.res, kMatOk);
    for (int i = lb; i <= c.nvar; ++i) {
      EXPECT_NEAR(gram.b[i], householder.b[i], 4 * MachineEps * std::fabs(householder.b[i]))
          << "b" << i;
      for (int j = lb; j <= c.nvar; ++j) {
        const double scale = std::sqrt(std::fabs(householder.v[i][i] * householder.v[j][j]));
        EXPECT_NEAR(gram.v[i][j], householder.v[i][j], kAgree * scale) << "v" << i << "," << j;
      }
    }
  }
}

}  // namespace
}  // namespace olsfit
