/*
 * Sizes three result vectors up to the model's last parameter slot and has ParamSignificance fill
 * them from the estimates, their covariance and the summary's observation and parameter counts.
 */
#include "regression/param_tests.h"

#include "numeric/models.h"
#include "numeric/summary.h"

namespace olsfit {

ParamTests ComputeParamTests(const ModelSelection& Model, const TVector& B, const TMatrix& V,
                             const TRegSummary& Summary) {
  const int lb = Model.FirstParamIndex();
  const int ub = Model.LastParamIndex();
  ParamTests tests;
  MakeVector(tests.se, ub);
  MakeVector(tests.t, ub);
  MakeVector(tests.prob, ub);
  ParamSignificance(B, V, Summary.Nobs, lb, ub, tests.se, tests.t, tests.prob, Summary.Npar);
  return tests;
}

}  // namespace olsfit
