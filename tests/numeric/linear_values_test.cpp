#include "numeric/linear_values.h"

#include <gtest/gtest.h>

#include "numeric/models.h"
#include "test_helpers.h"

namespace olsfit {
namespace {

// A design x[1..nvar][1..n] whose odd and even columns differ in size by
// orders of magnitude, and estimates b[0..nvar] of both signs, drawn from u:
// values of mixed sizes and signs, so that any change in the order of the
// additions would show in the last bits.
struct MixedScaleModel {
  TMatrix x;
  TVector b;
};

MixedScaleModel MakeMixedScaleModel(testing_numeric::Uniform& u, int n, int nvar, double odd_size,
                                    double even_size, double estimate_size) {
  MixedScaleModel model;
  MakeMatrix(model.x, nvar, n);
  for (int j = 1; j <= nvar; ++j) {
    for (int i = 1; i <= n; ++i) model.x[j][i] = u.Next() * (j % 2 ? odd_size : even_size);
  }
  MakeVector(model.b, nvar);
  for (int j = 0; j <= nvar; ++j) model.b[j] = u.Next() * estimate_size;
  return model;
}

TEST(LinearModelValues, SameBitsAsTheRowWiseModelValue) {
  constexpr int kN = 203, kNvar = 9;
  testing_numeric::Uniform u(99);
  const auto [x, b] = MakeMixedScaleModel(u, kN, kNvar, 1e6, 1e-3, 1e3);

  for (bool with_constant : {true, false}) {
    SCOPED_TRACE(with_constant);
    const ModelSelection model = SelectModel(1, 0, TVector{kNvar, with_constant ? 1.0 : 0.0});
    TVector fitted;
    MakeVector(fitted, kN);
    LinearModelValues(x, b, kN, kNvar, with_constant, fitted);
    TVector row;
    MakeVector(row, kNvar);
    for (int i = 1; i <= kN; ++i) {
      CopyMatrixColumn(row, x, 0, kNvar, i);
      ASSERT_EQ(fitted[i], model.RowModelValue(row, b)) << i;
    }
    EXPECT_EQ(fitted[0], 0.0);
  }
}

// The one-pass form of the three questions a fit asks of the design once
// its estimates are final must answer each exactly as its own routine does,
// over several blocks of rows and a ragged last block.
TEST(FittedValuesPass, SameBitsAsTheSeparateRoutines) {
  constexpr int kN = 5003, kNvar = 7;
  testing_numeric::Uniform u(7);
  const auto [x, b] = MakeMixedScaleModel(u, kN, kNvar, 1e5, 1e-2, 1e2);
  const MatrixDesign design(x);

  struct Case {
    bool with_constant;
    double residual_size;  // relative to the observations; 0: an exact fit
    bool with_residuals;
    bool with_means;
  };
  const Case cases[] = {
      {true, 1e-3, true, true},  {true, 1e-17, true, true}, {true, 0.0, true, false},
      {false, 1e-3, true, false}, {false, 1e-17, true, true}, {true, 1e-3, false, true},
      {false, 1e-3, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.with_constant << ' ' << c.residual_size << ' '
                                    << c.with_residuals << ' ' << c.with_means);
    TVector exact_y, y, r;
    MakeVector(exact_y, kN);
    MakeVector(y, kN);
    MakeVector(r, kN);
    LinearModelValues(x, b, kN, kNvar, c.with_constant, exact_y);
    for (int i = 1; i <= kN; ++i) {
      r[i] = c.residual_size * exact_y[i] * u.Next();
      y[i] = exact_y[i] + r[i];
    }

    TVector separate, fused;
    MakeVector(separate, kN);
    MakeVector(fused, kN);
    LinearModelValues(design, b, kN, kNvar, c.with_constant, separate);
    const FittedPass pass = FittedValuesPass(design, y, b, c.with_residuals ? &r : nullptr, kN,
                                             kNvar, c.with_constant, c.with_means, fused);
    for (int i = 1; i <= kN; ++i) ASSERT_EQ(fused[i], separate[i]) << i;

    if (c.with_residuals) {
      EXPECT_EQ(pass.residuals_at_rounding_level,
                ResidualsAtRoundingLevel(design, y, b, r, kN, kNvar, c.with_constant));
      EXPECT_EQ(pass.residuals_at_rounding_level, c.residual_size < 1e-10);
    }
    if (c.with_means) {
      const CentredSum alone = CentredExplainedSumOfSquares(design, b, kN, kNvar);
      const CentredSum shared = CentredExplainedSumOfSquares(design, b, kN, kNvar, pass.means);
      EXPECT_EQ(shared.value, alone.value);
      EXPECT_EQ(shared.error_bound, alone.error_bound);
    } else {
      EXPECT_TRUE(pass.means.empty());
    }
  }
}

}  // namespace
}  // namespace olsfit
