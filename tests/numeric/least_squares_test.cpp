#include "numeric/least_squares.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "test_helpers.h"

namespace olsfit {
namespace {

using testing_numeric::NearRel;
using testing_numeric::Uniform;

// "A few units of the last digit" for results of a well-conditioned
// two-parameter problem.
constexpr double kFewUlps = 16 * MachineEps;

// A variable-major design X[1..nvar][1..n] with the given columns.
TMatrix Design(const std::vector<std::vector<double>>& columns) {
  const int nvar = static_cast<int>(columns.size());
  const int n = static_cast<int>(columns[0].size());
  TMatrix x;
  MakeMatrix(x, nvar, n);
  for (int j = 1; j <= nvar; ++j) {
    for (int i = 1; i <= n; ++i) x[j][i] = columns[j - 1][i - 1];
  }
  return x;
}

// Observation vector Y[1..n] (element 0 unused).
TVector Obs(const std::vector<double>& values) {
  TVector y = {0.0};
  y.insert(y.end(), values.begin(), values.end());
  return y;
}

struct Fit {
  int res;
  TVector b;
  TMatrix v;
};

Fit RunFit(const TMatrix& x, const TVector& y, int n, int nvar, bool with_constant,
           const TVector* w = nullptr) {
  Fit f;
  MakeVector(f.b, nvar);
  MakeMatrix(f.v, nvar, nvar);
  const TVector none;
  f.res = SvdLeastSquares(w != nullptr, x, y, w ? *w : none, n, nvar, with_constant, f.b, f.v);
  return f;
}

TEST(SvdLeastSquares, StraightLine) {
  const TMatrix x = Design({{1, 2, 3, 4}});
  const TVector y = Obs({1, 2, 3, 5});
  const Fit f = RunFit(x, y, 4, 1, true);
  ASSERT_EQ(f.res, kMatOk);
  EXPECT_TRUE(NearRel(f.b[0], -0.5, kFewUlps));
  EXPECT_TRUE(NearRel(f.b[1], 1.3, kFewUlps));
  EXPECT_TRUE(NearRel(f.v[0][0], 1.5, kFewUlps));
  EXPECT_TRUE(NearRel(f.v[0][1], -0.5, kFewUlps));
  EXPECT_TRUE(NearRel(f.v[1][1], 0.2, kFewUlps));
  EXPECT_EQ(f.v[1][0], f.v[0][1]);
}

TEST(SvdLeastSquares, WithoutConstantLeavesSlotZeroAlone) {
  const TMatrix x = Design({{1, 2, 3, 4}});
  const TVector y = Obs({2, 4, 6, 8});
  Fit f;
  MakeVector(f.b, 1);
  MakeMatrix(f.v, 1, 1);
  f.b[0] = 7.0;
  f.v[0][0] = f.v[0][1] = f.v[1][0] = 7.0;
  ASSERT_EQ(SvdLeastSquares(false, x, y, TVector(), 4, 1, false, f.b, f.v), kMatOk);
  EXPECT_TRUE(NearRel(f.b[1], 2.0, kFewUlps));
  EXPECT_TRUE(NearRel(f.v[1][1], 1.0 / 30.0, kFewUlps));  // 1/Σx²
  EXPECT_EQ(f.b[0], 7.0);
  EXPECT_EQ(f.v[0][0], 7.0);
  EXPECT_EQ(f.v[0][1], 7.0);
  EXPECT_EQ(f.v[1][0], 7.0);
}

TEST(SvdLeastSquares, WholeWeightsActAsRepeatedObservations) {
  // Weight k on an observation is the same fit as the observation k times.
  const std::vector<double> x1 = {0.5, 1.0, 2.0, 3.5, 4.0};
  const std::vector<double> x2 = {1.0, -1.0, 2.0, 0.0, 3.0};
  const std::vector<double> yv = {1.0, 0.5, 4.0, 2.5, 6.0};
  const std::vector<int> times = {1, 3, 2, 1, 4};

  std::vector<double> r1, r2, ry;
  for (std::size_t i = 0; i < times.size(); ++i) {
    for (int t = 0; t < times[i]; ++t) {
      r1.push_back(x1[i]);
      r2.push_back(x2[i]);
      ry.push_back(yv[i]);
    }
  }
  TVector w = {0.0};
  for (int t : times) w.push_back(t);

  const Fit weighted = RunFit(Design({x1, x2}), Obs(yv), 5, 2, true, &w);
  const int nrep = static_cast<int>(ry.size());
  const Fit repeated = RunFit(Design({r1, r2}), Obs(ry), nrep, 2, true);
  ASSERT_EQ(weighted.res, kMatOk);
  ASSERT_EQ(repeated.res, kMatOk);
  for (int i = 0; i <= 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(NearRel(weighted.b[i], repeated.b[i], 1e-13));
    for (int j = 0; j <= 2; ++j) EXPECT_TRUE(NearRel(weighted.v[i][j], repeated.v[i][j], 1e-13));
  }
}

TEST(SvdLeastSquares, AllZeroLastColumnGetsZeroEstimateAndCovariance) {
  const TMatrix x = Design({{1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}});
  const TVector y = Obs({1, 3, 2, 5, 4});
  const Fit f = RunFit(x, y, 5, 2, true);
  ASSERT_EQ(f.res, kMatOk);
  EXPECT_EQ(f.b[2], 0.0);
  for (int k = 0; k <= 2; ++k) {
    EXPECT_EQ(f.v[2][k], 0.0);
    EXPECT_EQ(f.v[k][2], 0.0);
  }
  // The other two parameters are the straight line through the data.
  EXPECT_TRUE(NearRel(f.b[0], 0.6, 1e-14));
  EXPECT_TRUE(NearRel(f.b[1], 0.8, 1e-14));
  EXPECT_TRUE(NearRel(f.v[1][1], 0.1, 1e-14));
}

TEST(SvdLeastSquares, UnitsOfAColumnDoNotDecideWhatIsDropped) {
  // The same regression with x measured in units 1e-17, 1 and 1e17 times as
  // large: the fit is the same up to the factor. On the raw design the tiny
  // column's singular value lies far below N·MachineEps times the constant
  // column's, and the direction would be dropped (estimate 0).
  const std::vector<double> xv = {1.0, 2.0, 4.0, 5.0, 7.0, 8.0};
  const std::vector<double> yv = {3.1, 4.9, 9.2, 10.8, 15.1, 17.0};
  const Fit base = RunFit(Design({xv}), Obs(yv), 6, 1, true);
  ASSERT_EQ(base.res, kMatOk);
  for (double unit : {1e-17, 1e17, 1e-150}) {
    SCOPED_TRACE(unit);
    std::vector<double> scaled = xv;
    for (double& v : scaled) v *= unit;
    const Fit f = RunFit(Design({scaled}), Obs(yv), 6, 1, true);
    ASSERT_EQ(f.res, kMatOk);
    EXPECT_TRUE(NearRel(f.b[0], base.b[0], 1e-13));
    EXPECT_TRUE(NearRel(f.b[1] * unit, base.b[1], 1e-13));
    EXPECT_TRUE(NearRel(f.v[1][1] * unit * unit, base.v[1][1], 1e-13));
    EXPECT_TRUE(NearRel(f.v[0][1] * unit, base.v[0][1], 1e-13));
  }
}

TEST(SvdLeastSquares, AsManyParametersAsObservationsFitExactly) {
  const TMatrix x = Design({{2.0, 5.0}});
  const TVector y = Obs({1.0, 7.0});  // y = -3 + 2x
  const Fit f = RunFit(x, y, 2, 1, true);
  ASSERT_EQ(f.res, kMatOk);
  EXPECT_TRUE(NearRel(f.b[0], -3.0, kFewUlps));
  EXPECT_TRUE(NearRel(f.b[1], 2.0, kFewUlps));
}

TEST(SvdLeastSquares, MoreParametersThanObservationsGiveTheMinimumNormInterpolant) {
  // Six parameters (constant and five columns), three observations: every
  // parameter lies in a dropped direction, so none is estimated (covariance
  // all 0); the estimates are the interpolant of least length. In the
  // columns' own units (each scaled to unit length) that is AᵀBy with B the
  // inverse of A·Aᵀ, which the test forms on its own.
  const std::vector<std::vector<double>> cols = {
      {1, 2, 4}, {3, 1, 0}, {0, 2, 5}, {1, 1, 2}, {2, 0, 1}};
  const TMatrix x = Design(cols);
  const TVector y = Obs({1, -2, 3});
  TVector b;
  TMatrix v;
  MakeVector(b, 5);
  MakeMatrix(v, 5, 5);
  int rank = -1;
  const TVector none;
  ASSERT_EQ(SvdLeastSquares(false, x, y, none, 3, 5, true, b, v, nullptr, &rank), kMatOk);
  EXPECT_EQ(rank, 3);
  // The scaled design S (3 × 6) and z = Sᵀ(SSᵀ)⁻¹y, then b = z / norm.
  std::vector<std::vector<double>> scaled(6, std::vector<double>(3));
  std::vector<double> norm(6);
  for (int c = 0; c < 6; ++c) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
      scaled[c][i] = c == 0 ? 1.0 : cols[c - 1][i];
      sum += scaled[c][i] * scaled[c][i];
    }
    norm[c] = std::sqrt(sum);
    for (int i = 0; i < 3; ++i) scaled[c][i] /= norm[c];
  }
  double g[3][3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int c = 0; c < 6; ++c) g[i][j] += scaled[c][i] * scaled[c][j];
    }
  }
  // Cramer's rule for G·t = y.
  const auto det = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d = det(g);
  double t[3];
  for (int k = 0; k < 3; ++k) {
    double m[3][3];
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] = j == k ? y[i + 1] : g[i][j];
    }
    t[k] = det(m) / d;
  }
  for (int c = 0; c < 6; ++c) {
    double z = 0;
    for (int i = 0; i < 3; ++i) z += scaled[c][i] * t[i];
    EXPECT_TRUE(NearRel(b[c], z / norm[c], 1e-12)) << "parameter " << c;
    for (int j = 0; j <= 5; ++j) EXPECT_EQ(v[c][j], 0.0) << c << ", " << j;
  }
}

TEST(SvdLeastSquares, AParameterOutsideEveryDroppedDirectionKeepsItsVariance) {
  // Four observations, three columns without a constant: the first picks
  // out observation 1 alone, the other two are equal. The first parameter is
  // determined; the repeated pair is not.
  const TMatrix x = Design({{1, 0, 0, 0}, {0, 1, 2, 1}, {0, 1, 2, 1}});
  const TVector y = Obs({5, 1, 2, 2});
  const Fit f = RunFit(x, y, 4, 3, false);
  ASSERT_EQ(f.res, kMatOk);
  EXPECT_TRUE(NearRel(f.b[1], 5.0, kFewUlps));
  EXPECT_TRUE(NearRel(f.v[1][1], 1.0, kFewUlps));
  for (int i = 1; i <= 3; ++i) {
    for (int j = 2; j <= 3; ++j) {
      EXPECT_EQ(f.v[i][j], 0.0) << i << ", " << j;
      EXPECT_EQ(f.v[j][i], 0.0) << j << ", " << i;
    }
  }
}

TEST(SvdLeastSquares, SolutionSatisfiesTheNormalEquationsAndHasNoBetterNeighbour) {
  constexpr int kN = 60, kNvar = 4;
  Uniform u(2024);
  TMatrix x;
  MakeMatrix(x, kNvar, kN);
  TVector y;
  MakeVector(y, kN);
  for (int i = 1; i <= kN; ++i) {
    for (int j = 1; j <= kNvar; ++j) x[j][i] = (j * 10.0) * u.Next() + j;
    y[i] = 1.0 + 2.0 * x[1][i] - x[2][i] + 0.5 * x[3][i] + 0.25 * x[4][i] + u.Next();
  }
  const Fit f = RunFit(x, y, kN, kNvar, true);
  ASSERT_EQ(f.res, kMatOk);

  auto column = [&](int j, int i) { return j == 0 ? 1.0 : x[j][i]; };
  auto residual = [&](const TVector& b, int i) {
    double fit = 0.0;
    for (int j = 0; j <= kNvar; ++j) fit += b[j] * column(j, i);
    return y[i] - fit;
  };
  auto ssr = [&](const TVector& b) {
    double s = 0.0;
    for (int i = 1; i <= kN; ++i) s += residual(b, i) * residual(b, i);
    return s;
  };

  // Aᵀr = 0, relative to the size of the terms that cancel.
  for (int j = 0; j <= kNvar; ++j) {
    double dot = 0.0, scale = 0.0;
    for (int i = 1; i <= kN; ++i) {
      dot += column(j, i) * residual(f.b, i);
      scale += std::fabs(column(j, i) * y[i]);
    }
    EXPECT_LT(std::fabs(dot), 1e-13 * scale) << "column " << j;
  }

  // Moving any estimate by a relative 1e-7 either way does not lower the
  // residual sum of squares.
  const double best = ssr(f.b);
  for (int j = 0; j <= kNvar; ++j) {
    for (double step : {1 + 1e-7, 1 - 1e-7}) {
      TVector b = f.b;
      b[j] *= step;
      EXPECT_GE(ssr(b), best) << "parameter " << j << " step " << step;
    }
  }

  // The unscaled covariance is the inverse of AᵀA: (AᵀA)·V = I.
  for (int p = 0; p <= kNvar; ++p) {
    for (int q = 0; q <= kNvar; ++q) {
      double sum = 0.0;
      for (int k = 0; k <= kNvar; ++k) {
        double ata = 0.0;
        for (int i = 1; i <= kN; ++i) ata += column(p, i) * column(k, i);
        sum += ata * f.v[k][q];
      }
      EXPECT_NEAR(sum, p == q ? 1.0 : 0.0, 1e-11) << p << "," << q;
    }
  }
}

TEST(SvdLeastSquares, NonConvergenceLeavesEstimatesAndCovarianceAlone) {
  const TMatrix x = Design({{1, 2, std::numeric_limits<double>::quiet_NaN(), 4}});
  const TVector y = Obs({1, 2, 3, 5});
  Fit f;
  MakeVector(f.b, 1);
  MakeMatrix(f.v, 1, 1);
  f.b[0] = f.b[1] = 7.0;
  f.v[1][1] = 7.0;
  EXPECT_EQ(SvdLeastSquares(false, x, y, TVector(), 4, 1, true, f.b, f.v), kMatNonConvergence);
  EXPECT_EQ(f.b, TVector({7.0, 7.0}));
  EXPECT_EQ(f.v[1][1], 7.0);
  EXPECT_EQ(f.v[0][0], 0.0);
}

TEST(LinearLeastSquares, EntriesPassTheFitThrough) {
  const TMatrix x = Design({{1, 2, 3, 4}});
  const TVector y = Obs({1, 2, 3, 5});
  const TVector ones = Obs({1, 1, 1, 1});
  TVector b1, b2;
  TMatrix v1, v2;
  MakeVector(b1, 1);
  MakeVector(b2, 1);
  MakeMatrix(v1, 1, 1);
  MakeMatrix(v2, 1, 1);
  ASSERT_EQ(MultipleFit(x, y, 4, 1, true, b1, v1), kMatOk);
  ASSERT_EQ(WeightedMultipleFit(x, y, ones, 4, 1, true, b2, v2), kMatOk);
  // Unit weights multiply by sqrt(1) = 1 exactly: the same bits.
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(v1[1][1], v2[1][1]);
  EXPECT_TRUE(NearRel(b1[1], 1.3, kFewUlps));
}

}  // namespace
}  // namespace olsfit

namespace olsfit {
namespace {

TEST(SvdLeastSquares, IllConditionedDesignWithARepeatedOrAnEmptyColumn) {
  // Powers of x near 12, scaled condition far above the point where the
  // covariance is refined; the same design with x repeated has one dropped
  // direction, and its minimum-norm answer is the first one with x's
  // estimate split in half. x and its copy are not determined apart, so
  // their rows and columns of the covariance are 0 (not estimated); every
  // other entry is the first design's.
  for (int n : {40, 600}) {  // the direct path and the tall one
    SCOPED_TRACE(n);
    std::vector<std::vector<double>> cols(4, std::vector<double>(static_cast<std::size_t>(n)));
    std::vector<double> yv(static_cast<std::size_t>(n));
    Uniform u(99);
    for (int i = 0; i < n; ++i) {
      const double x = 10.0 + 4.0 * i / n;
      for (std::size_t p = 0; p < 4; ++p) {
        cols[p][static_cast<std::size_t>(i)] = std::pow(x, static_cast<double>(p + 1));
      }
      yv[static_cast<std::size_t>(i)] = 3.0 - 0.5 * x + 0.01 * x * x * x + 0.1 * u.Next();
    }
    const Fit base = RunFit(Design(cols), Obs(yv), n, 4, true);
    cols.push_back(cols[0]);
    const Fit twice = RunFit(Design(cols), Obs(yv), n, 5, true);
    ASSERT_EQ(base.res, kMatOk);
    ASSERT_EQ(twice.res, kMatOk);

    const auto undetermined = [](int i) { return i == 1 || i == 5; };
    for (int i = 0; i <= 5; ++i) {
      SCOPED_TRACE(i);
      const double b = undetermined(i) ? 0.5 * base.b[1] : base.b[i];
      EXPECT_TRUE(NearRel(twice.b[i], b, 1e-12));
      for (int j = 0; j <= 5; ++j) {
        SCOPED_TRACE(j);
        if (undetermined(i) || undetermined(j)) {
          EXPECT_EQ(twice.v[i][j], 0.0);
        } else {
          EXPECT_TRUE(NearRel(twice.v[i][j], base.v[i][j], 1e-12));
        }
      }
    }

    // An empty column (an unused category level) in the middle changes
    // nothing else, and keeps estimate and covariance 0 exactly.
    cols.back().assign(static_cast<std::size_t>(n), 0.0);
    std::swap(cols[2], cols.back());
    const Fit empty = RunFit(Design(cols), Obs(yv), n, 5, true);
    ASSERT_EQ(empty.res, kMatOk);
    const int from_base[] = {0, 1, 2, -1, 4, 3};  // base parameter of each, -1 for none
    for (int i = 0; i <= 5; ++i) {
      SCOPED_TRACE(i);
      const int bi = from_base[i];
      EXPECT_TRUE(bi < 0 ? empty.b[i] == 0.0 : NearRel(empty.b[i], base.b[bi], 1e-13));
      for (int j = 0; j <= 5; ++j) {
        SCOPED_TRACE(j);
        const int bj = from_base[j];
        if (bi < 0 || bj < 0) {
          EXPECT_EQ(empty.v[i][j], 0.0);
        } else {
          EXPECT_TRUE(NearRel(empty.v[i][j], base.v[bi][bj], 1e-13));
        }
      }
    }
  }
}

}  // namespace
}  // namespace olsfit
