#include "numeric/models.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric/least_squares.h"
#include "numeric/linear_values.h"

namespace olsfit {

const std::array<std::string_view, 13> ModelNames = {
    "Linear",
    "Multiple linear",
    "Polynomial",
    "Rational fraction",
    "Sum of exponentials",
    "Increasing exponential",
    "Exponential + linear",
    "Power",
    "Michaelis",
    "Integrated Michaelis",
    "Hill",
    "Logistic",
    "Acid/Base titration curve",
};

const std::array<std::string_view, 6> VarianceModelNames = {
    "Constant", "Linear", "2nd degree polynomial", "3rd degree polynomial", "Exponential", "Power",
};

namespace {

// Rounds to the nearest integer, halves to even. Values beyond the int range
// (no count is that large) are held at its ends rather than overflowing.
int RoundHalfEven(double x) {
  if (std::isnan(x)) return 0;
  double r = std::floor(x);
  const double frac = x - r;
  if (frac > 0.5 || (frac == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  if (r >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (r <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(r);
}

bool IsMultipleLinear(const ModelSelection& model) {
  return model.ModelKind() == kMultipleLinearModel;
}

// The two fits whose exact answer has no error at all, made exact rather
// than left with the rounding of the arithmetic, which would otherwise pass
// for estimated variation: standard errors of 1e-9 and t values of 1e31.
//
// Every observation equal, with a constant term: the constant is that value,
// every slope exactly 0, residuals and covariance 0 (SettleConstantY, before
// the fitted values are formed). Otherwise, residuals at the level the
// rounding of the estimates explains (ResidualsAtRoundingLevel, asked in the
// pass that forms the fitted values) are those of an exact fit: they become
// 0, and so does the covariance, which the summary then scales by a residual
// variance of 0 anyway (SettleExactFit).
bool SettleConstantY(const TVector& y, int n, int nvar, bool with_constant, TVector& b) {
  const bool constant_y =
      with_constant && std::all_of(y.begin() + 1, y.begin() + 1 + n, [&](double value) {
        return value == y[1];
      });
  if (constant_y) {
    b[0] = y[1];
    for (int j = 1; j <= nvar; ++j) b[static_cast<std::size_t>(j)] = 0.0;
  }
  return constant_y;
}

void SettleExactFit(int nvar, bool with_constant, TMatrix& v, TVector& residuals) {
  std::fill(residuals.begin(), residuals.end(), 0.0);
  const int lb = with_constant ? 0 : 1;
  for (int i = lb; i <= nvar; ++i) {
    for (int j = lb; j <= nvar; ++j) v[i][j] = 0.0;
  }
}

}  // namespace

ModelSelection SelectModel(int Kind, int VarKind, const TVector& CstPar,
                           const ModelSelection& From) {
  ModelSelection model = From;
  model.model_kind_ = Kind;
  model.variance_kind_ = VarKind;
  if (Kind == kMultipleLinearModel) {
    model.var_count_ = RoundHalfEven(CstPar[0]);
    model.with_constant_ = (CstPar[1] == 1.0);
  }
  return model;
}

void ModelSelection::ModelFormula(std::string& Text) const {
  Text.clear();
  if (!IsMultipleLinear(*this)) return;
  Text = "y = ";
  if (with_constant_) Text += "b0 + ";
  Text += "b1.x1";
  for (int i = 2; i <= var_count_; ++i) {
    const std::string n = std::to_string(i);
    Text += " + b" + n + ".x" + n;
  }
}

int ModelSelection::FirstParamIndex() const {
  if (!IsMultipleLinear(*this)) return 1;
  return with_constant_ ? 0 : 1;
}

int ModelSelection::LastParamIndex() const { return IsMultipleLinear(*this) ? var_count_ : 0; }

void ModelSelection::ParamLabel(int I, std::string& Text) const { Text = "b" + std::to_string(I); }

double ModelSelection::RowModelValue(const TVector& Xrow, const TVector& B) const {
  if (!IsMultipleLinear(*this)) return 0.0;
  double value = with_constant_ ? B[0] : 0.0;
  for (int j = 1; j <= var_count_; ++j) value = value + B[j] * Xrow[j];
  return value;
}

double ModelSelection::ModelValue(const TVector& /*B*/, double /*x*/) const { return 0.0; }

int ModelSelection::VarianceParamCount() const {
  switch (variance_kind_) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 1;
    case 5: return 1;
    default: return 0;
  }
}

double ModelSelection::VarianceFactor(const TVector& Theta, double y) const {
  switch (variance_kind_) {
    case 1: return 1.0 + Theta[1] * y;
    case 2: return 1.0 + y * (Theta[1] + Theta[2] * y);
    case 3: return 1.0 + y * (Theta[1] + y * (Theta[2] + Theta[3] * y));
    case 4: return std::exp(Theta[1] * y);
    case 5: return RealPower(y, Theta[1]);
    default: return 1.0;
  }
}

int FitModelParams(const ModelSelection& Model, bool Weighted, const TVector& X, const TMatrix& U,
                   const TVector& Y, const TVector& W, int N, TVector& B, TMatrix& V,
                   TVector* Residuals, int* Rank) {
  return FitModelParams(Model, Weighted, X, MatrixDesign(U), Y, W, N, B, V, Residuals, Rank);
}

int FitModelParams(const ModelSelection& Model, bool Weighted, const TVector& /*X*/,
                   const DesignSource& U, const TVector& Y, const TVector& W, int N, TVector& B,
                   TMatrix& V, TVector* Residuals, int* Rank) {
  if (!IsMultipleLinear(Model)) return kMatOk;
  if (Weighted) {
    return WeightedMultipleFit(U, Y, W, N, Model.VarCount(), Model.WithConstant(), B, V, Residuals,
                               Rank);
  }
  return MultipleFit(U, Y, N, Model.VarCount(), Model.WithConstant(), B, V, Residuals, Rank);
}

int FitRegression(const ModelSelection& Model, const TVector& X, const TMatrix& U, const TVector& Y,
                  int N, bool DoFit, int MaxIter, double Tol, TVector& Theta, TVector& B,
                  const TVector& Bmin, const TVector& Bmax, TMatrix& V, TVector& Ycalc, TVector& S,
                  TRegSummary& Test) {
  return FitRegression(Model, X, MatrixDesign(U), Y, N, DoFit, MaxIter, Tol, Theta, B, Bmin, Bmax,
                       V, Ycalc, S, Test);
}

int FitRegression(const ModelSelection& Model, const TVector& X, const DesignSource& U,
                  const TVector& Y, int N, bool DoFit, int /*MaxIter*/, double /*Tol*/,
                  TVector& Theta, TVector& B, const TVector& /*Bmin*/, const TVector& /*Bmax*/,
                  TMatrix& V, TVector& Ycalc, TVector& S, TRegSummary& Test) {
  // Weights come from the observed values, not the fitted ones. An
  // unweighted fit reads none: it is spared a vector of one value per
  // observation.
  const bool weighted = Model.VarianceKind() != 0;
  TVector w;
  if (weighted) {
    MakeVector(w, N);
    for (int i = 1; i <= N; ++i) w[i] = 1.0 / Model.VarianceFactor(Theta, Y[i]);
  }

  int res = kMatOk;
  // The fit's refined residuals give the residual sum of squares more
  // digits than Y - Ycalc can (numeric/summary.h).
  TVector residuals;
  int rank = -1;  // every parameter, unless the fit says otherwise
  if (DoFit) res = FitModelParams(Model, weighted, X, U, Y, w, N, B, V, &residuals, &rank);
  // The iterative refinement of the nonlinear model types would follow here;
  // those types are not built.
  if (res != kMatOk) return res;

  const int first = Model.FirstParamIndex();
  const int last = Model.LastParamIndex();
  FitDetails details;
  details.rank = rank;
  if (IsMultipleLinear(Model)) {
    const bool settle = DoFit && !weighted && !residuals.empty();
    const bool constant_y = settle && SettleConstantY(Y, N, last, Model.WithConstant(), B);
    const bool centred_sum = DoFit && !weighted && Model.WithConstant();
    // One pass over the design for the fitted values (column by column; the
    // same bits as RowModelValue row by row), the exact-fit test and the
    // means of the centred sum.
    const FittedPass pass =
        FittedValuesPass(U, Y, B, settle && !constant_y ? &residuals : nullptr, N, last,
                         Model.WithConstant(), centred_sum, Ycalc);
    if (constant_y || pass.residuals_at_rounding_level) {
      SettleExactFit(last, Model.WithConstant(), V, residuals);
    }
    const bool exact = !residuals.empty() && std::all_of(residuals.begin() + 1, residuals.end(),
                                                         [](double r) { return r == 0.0; });
    // An exact fit reproduces every observation; its fitted values say so
    // rather than carry the rounding of the estimates.
    if (exact) {
      for (int i = 1; i <= N; ++i) Ycalc[i] = Y[i];
    } else if (centred_sum) {
      const CentredSum explained = CentredExplainedSumOfSquares(U, B, N, last, pass.means);
      details.explained_ss = explained.value;
      details.explained_ss_error = explained.error_bound;
    }
  } else {
    for (int i = 1; i <= N; ++i) {
      // Single-variable model types read X[i]; none is built.
      Ycalc[i] = Model.ModelValue(B, static_cast<std::size_t>(i) < X.size() ? X[i] : 0.0);
    }
  }

  if (!residuals.empty()) details.residuals = &residuals;
  if (weighted) {
    ComputeWeightedSummary(Y, Ycalc, w, N, first, last, V, Test, details);
  } else {
    ComputeSummary(Y, Ycalc, N, first, last, V, Test, details);
  }
  Theta[0] = Test.Vr;
  const double sd = std::sqrt(Test.Vr);
  for (int i = 1; i <= N; ++i) S[i] = weighted ? sd / std::sqrt(w[i]) : sd;
  return res;
}

}  // namespace olsfit
