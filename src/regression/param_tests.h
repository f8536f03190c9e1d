// File: regression/param_tests.h
//
// The per-parameter tests (standard error, Student t, two-sided
// probability) of a model's estimates, computed once for both the text
// report and the result headers.
#pragma once

#include <cstdint>

#include "numeric/matrices.h"
#include "numeric/models.h"
#include "numeric/summary.h"

namespace olsfit {

struct ParamTests {
  TVector se;
  TVector t;
  TVector prob;
};

// Fills the three vectors over the parameter range of Model (slots
// FirstParamIndex..LastParamIndex; the others stay 0). The t values have the
// summary's residual degrees of freedom: observations less the directions
// the fit kept.
ParamTests ComputeParamTests(const ModelSelection& Model, const TVector& B, const TMatrix& V,
                             const TRegSummary& Summary);

}  // namespace olsfit
