#include "numeric/svd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "numeric/svd_kernel.h"
#include "test_helpers.h"

namespace olsfit {
namespace {

using testing_numeric::RandomMatrix;

// Entries of the test matrices are of order 1; a backward-stable
// decomposition reproduces them to a few multiples of the rounding unit
// times the dimension.
constexpr double kReconstructTol = 1e-13;

// Checks A = U·diag(S)·Vᵀ, S >= 0 and VᵀV = I over rows Lb..M, columns Lb..N;
// when M >= N also UᵀU = I.
void ExpectValidDecomposition(const TMatrix& a, const TMatrix& u, const TVector& s,
                              const TMatrix& v, int lb, int m, int n) {
  for (int k = lb; k <= n; ++k) EXPECT_GE(s[k], 0.0) << "S[" << k << "]";
  for (int i = lb; i <= m; ++i) {
    for (int j = lb; j <= n; ++j) {
      double sum = 0.0;
      for (int k = lb; k <= n; ++k) sum += u[i][k] * s[k] * v[j][k];
      EXPECT_NEAR(sum, a[i][j], kReconstructTol) << "A[" << i << "][" << j << "]";
    }
  }
  for (int p = lb; p <= n; ++p) {
    for (int q = lb; q <= n; ++q) {
      double vv = 0.0;
      for (int k = lb; k <= n; ++k) vv += v[k][p] * v[k][q];
      EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, kReconstructTol) << "VtV " << p << "," << q;
      if (m >= n) {
        double uu = 0.0;
        for (int k = lb; k <= m; ++k) uu += u[k][p] * u[k][q];
        EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, kReconstructTol) << "UtU " << p << "," << q;
      }
    }
  }
}

TEST(SvdDecompose, OneByOne) {
  struct Case {
    const char* name;
    int lb;
    double a, s, u, v;
  };
  const Case cases[] = {
      {"positive, Lb 1", 1, 2.5, 2.5, -1.0, -1.0},
      {"negative, Lb 1", 1, -2.5, 2.5, -1.0, 1.0},
      {"positive, Lb 0", 0, 3.0, 3.0, -1.0, -1.0},
      {"negative, Lb 0", 0, -0.125, 0.125, -1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMatrix a, v;
    TVector s;
    MakeMatrix(a, c.lb, c.lb);
    MakeMatrix(v, c.lb, c.lb);
    MakeVector(s, c.lb);
    a[c.lb][c.lb] = c.a;
    ASSERT_EQ(SvdDecompose(a, c.lb, c.lb, c.lb, s, v), kMatOk);
    EXPECT_EQ(s[c.lb], c.s);
    EXPECT_EQ(a[c.lb][c.lb], c.u);
    EXPECT_EQ(v[c.lb][c.lb], c.v);
  }
}

TEST(SvdDecompose, AllZeroMatrixConvergesAtOnce) {
  TMatrix a, v;
  TVector s;
  MakeMatrix(a, 4, 3);  // rows 1..4, columns 1..3
  MakeMatrix(v, 3, 3);
  MakeVector(s, 3);
  ASSERT_EQ(SvdDecompose(a, 1, 4, 3, s, v), kMatOk);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(s[i], 0.0);
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(v[i][j], i == j ? 1.0 : 0.0);
  }
  for (int i = 1; i <= 4; ++i) {
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(a[i][j], i == j ? 1.0 : 0.0);
  }

  TVector b = {0.0, 1.0, 2.0, 3.0, 4.0};
  TVector x = {0.0, 9.0, 9.0, 9.0};
  SvdSolve(a, s, v, b, 1, 4, 3, x);
  EXPECT_EQ(x, TVector({0.0, 0.0, 0.0, 0.0}));
}

TEST(SvdDecompose, FewerRowsThanColumnsGivesExactZeros) {
  const TMatrix original = RandomMatrix(1, 3, 6, 42);
  TMatrix a = original, v;
  TVector s;
  MakeMatrix(v, 6, 6);
  MakeVector(s, 6);
  ASSERT_EQ(SvdDecompose(a, 1, 3, 6, s, v), kMatOk);
  // Rank 3: three of the six values vanish. Columns beyond the last row
  // have no Householder step and stay exact zeros; the third zero is the
  // one the QR sweeps chase up the diagonal, which ends far below the
  // rounding unit rather than at 0.
  EXPECT_EQ(s[5], 0.0);
  EXPECT_EQ(s[6], 0.0);
  const double largest = VectorMax(s, 1, 6);
  EXPECT_EQ(std::count_if(s.begin() + 1, s.end(),
                          [&](double x) { return x < MachineEps * largest; }),
            3);
  ExpectValidDecomposition(original, a, s, v, 1, 3, 6);
}

TEST(SvdDecompose, TallAndSquareMatricesReconstruct) {
  struct Case {
    const char* name;
    int lb, m, n;
    std::uint64_t seed;
  };
  const Case cases[] = {
      {"square, Lb 1", 1, 5, 5, 1},
      {"tall, Lb 1", 1, 20, 5, 2},
      {"tall, Lb 0", 0, 30, 7, 3},
      {"single column", 0, 9, 0, 4},
      {"single row", 1, 1, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMatrix original = RandomMatrix(c.lb, c.m, c.n, c.seed);
    TMatrix a = original, v;
    TVector s;
    MakeMatrix(v, c.n, c.n);
    MakeVector(s, c.n);
    ASSERT_EQ(SvdDecompose(a, c.lb, c.m, c.n, s, v), kMatOk);
    ExpectValidDecomposition(original, a, s, v, c.lb, c.m, c.n);
  }
}

TEST(SvdDecompose, RankDeficientMatrixHasANegligibleSingularValue) {
  // Column 3 = column 1 + column 2.
  TMatrix a = RandomMatrix(1, 8, 3, 7);
  for (int i = 1; i <= 8; ++i) a[i][3] = a[i][1] + a[i][2];
  const TMatrix original = a;
  TMatrix v;
  TVector s;
  MakeMatrix(v, 3, 3);
  MakeVector(s, 3);
  ASSERT_EQ(SvdDecompose(a, 1, 8, 3, s, v), kMatOk);
  ExpectValidDecomposition(original, a, s, v, 1, 8, 3);
  const double largest = VectorMax(s, 1, 3);
  EXPECT_LT(*std::min_element(s.begin() + 1, s.end()), 8 * MachineEps * largest);
}

TEST(SvdDecompose, LayoutDoesNotChangeASingleBit) {
  // More rows than one block of the row-wise Householder step, and a number
  // that is not a multiple of it.
  constexpr int kLb = 0, kM = 700, kN = 6;
  const TMatrix original = RandomMatrix(kLb, kM, kN, 11);

  TMatrix row_major = original, v_row;
  TVector s_row;
  MakeMatrix(v_row, kN, kN);
  MakeVector(s_row, kN);
  ASSERT_EQ(SvdDecompose(row_major, kLb, kM, kN, s_row, v_row), kMatOk);

  svd_detail::ColumnMajorMatrix col_major(kM, kN);
  for (int i = kLb; i <= kM; ++i) {
    for (int j = kLb; j <= kN; ++j) col_major(i, j) = original[i][j];
  }
  TMatrix v_col;
  TVector s_col;
  MakeMatrix(v_col, kN, kN);
  MakeVector(s_col, kN);
  ASSERT_EQ(svd_detail::Decompose(col_major, kLb, kM, kN, s_col, v_col), kMatOk);

  auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  for (int j = kLb; j <= kN; ++j) {
    EXPECT_EQ(bits(s_row[j]), bits(s_col[j])) << "S[" << j << "]";
    for (int k = kLb; k <= kN; ++k) EXPECT_EQ(bits(v_row[j][k]), bits(v_col[j][k]));
    for (int i = kLb; i <= kM; ++i) {
      ASSERT_EQ(bits(row_major[i][j]), bits(col_major(i, j))) << "U[" << i << "][" << j << "]";
    }
  }
}

TEST(SvdDecompose, NanInputReportsNonConvergence) {
  // Lb 0: the split test must not look below the first row for a yardstick
  // that NaN has spoilt.
  TMatrix a = RandomMatrix(0, 5, 2, 9);
  a[2][1] = std::numeric_limits<double>::quiet_NaN();
  TMatrix v;
  TVector s;
  MakeMatrix(v, 2, 2);
  MakeVector(s, 2);
  EXPECT_EQ(SvdDecompose(a, 0, 5, 2, s, v), kMatNonConvergence);
}

TEST(SvdZeroSmall, ZeroesBelowTheRelativeThreshold) {
  struct Case {
    const char* name;
    TVector in;
    int lb, ub;
    double tol;
    TVector out;
  };
  const Case cases[] = {
      // Element 0 lies outside the bounds: it neither sets the largest value
      // nor is zeroed.
      {"all above the threshold", {9.0, 4.0, 1e-3, 2.0, 3e-4}, 1, 4, 5e-5,
       {9.0, 4.0, 1e-3, 2.0, 3e-4}},
      {"below tol times the largest", {9.0, 4.0, 1e-3, 2.0, 3e-4}, 1, 4, 1e-4,
       {9.0, 4.0, 1e-3, 2.0, 0.0}},
      {"equal to the threshold stays", {0.0, 2.0, 1.0}, 1, 2, 0.5, {0.0, 2.0, 1.0}},
      {"outside the bounds untouched", {1e-9, 2.0, 1e-9}, 1, 2, 0.1, {1e-9, 2.0, 0.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVector s = c.in;
    SvdZeroSmall(s, c.lb, c.ub, c.tol);
    EXPECT_EQ(s, c.out);
  }
}

TEST(SvdSolve, StraightLineFromTheRawDesign) {
  // Rows (1, x) for x = 1..4, right-hand side (1, 2, 3, 5): the line
  // y = -0.5 + 1.3x.
  TMatrix a, v;
  TVector s;
  MakeMatrix(a, 3, 1);
  MakeMatrix(v, 1, 1);
  MakeVector(s, 1);
  for (int r = 0; r <= 3; ++r) {
    a[r][0] = 1.0;
    a[r][1] = r + 1.0;
  }
  const TVector b = {1.0, 2.0, 3.0, 5.0};
  ASSERT_EQ(SvdDecompose(a, 0, 3, 1, s, v), kMatOk);
  TVector x;
  MakeVector(x, 1);
  SvdSolve(a, s, v, b, 0, 3, 1, x);
  EXPECT_TRUE(testing_numeric::NearRel(x[0], -0.5, 8 * MachineEps));
  EXPECT_TRUE(testing_numeric::NearRel(x[1], 1.3, 8 * MachineEps));
}

}  // namespace
}  // namespace olsfit
