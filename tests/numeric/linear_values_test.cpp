#include "numeric/linear_values.h"

#include <gtest/gtest.h>

#include "numeric/models.h"
#include "test_helpers.h"

namespace olsfit {
namespace {

TEST(LinearModelValues, SameBitsAsTheRowWiseModelValue) {
  // Values of mixed sizes and signs, so that any change in the order of the
  // additions would show in the last bits.
  constexpr int kN = 203, kNvar = 9;
  testing_numeric::Uniform u(99);
  TMatrix x;
  MakeMatrix(x, kNvar, kN);
  for (int j = 1; j <= kNvar; ++j) {
    for (int i = 1; i <= kN; ++i) x[j][i] = u.Next() * (j % 2 ? 1e6 : 1e-3);
  }
  TVector b;
  MakeVector(b, kNvar);
  for (int j = 0; j <= kNvar; ++j) b[j] = u.Next() * 1e3;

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

}  // namespace
}  // namespace olsfit
