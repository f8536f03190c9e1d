#include "regression/param_tests.h"

#include "numeric/models.h"
#include "numeric/summary.h"

namespace olsfit {

ParamTests ComputeParamTests(const TVector& B, const TMatrix& V, int32_t NObs) {
  const int lb = FirstParamIndex();
  const int ub = LastParamIndex();
  ParamTests tests;
  MakeVector(tests.se, ub);
  MakeVector(tests.t, ub);
  MakeVector(tests.prob, ub);
  ParamSignificance(B, V, NObs, lb, ub, tests.se, tests.t, tests.prob);
  return tests;
}

}  // namespace olsfit
