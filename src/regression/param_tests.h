// File: regression/param_tests.h
//
// The per-parameter tests (standard error, Student t, two-sided
// probability) of the selected model's estimates, computed once for both the
// text report and the result headers.
#pragma once

#include <cstdint>

#include "numeric/matrices.h"

namespace olsfit {

struct ParamTests {
  TVector se;
  TVector t;
  TVector prob;
};

// Fills the three vectors over the model's parameter range (slots
// FirstParamIndex..LastParamIndex; the others stay 0).
ParamTests ComputeParamTests(const TVector& B, const TMatrix& V, int32_t NObs);

}  // namespace olsfit
