// File: numeric/models.h
//
// The model layer: a description of the chosen regression model and variance
// model (ModelSelection), the operations the rest of the system needs for
// that model (formula text, parameter range and labels, model value, the
// model's own fit) and the fit entry FitRegression.
//
// Only the multiple linear model (type 1) is built. The other model types are
// numbered and named, but their operations return neutral values: no
// formula, an empty parameter range (1..0), a model value of 0, and a fit
// that changes nothing.
//
// A ModelSelection is a plain value: SelectModel makes one, the caller keeps
// it beside the arrays it sized from it (B, V, Theta) and hands the same
// value to FitRegression and to whatever reads the results. Nothing about the
// model is remembered between calls, so two fits never disturb each other.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "numeric/design_source.h"
#include "numeric/fmath.h"
#include "numeric/matrices.h"
#include "numeric/summary.h"

namespace olsfit {

// Model-type codes 0..12 and variance-model codes 0..5.
inline constexpr int kMultipleLinearModel = 1;
extern const std::array<std::string_view, 13> ModelNames;
extern const std::array<std::string_view, 6> VarianceModelNames;

// The chosen model. A default-constructed value is the selection a run
// starts from: model type 0, variance model 0, two variables with a constant
// term.
class ModelSelection {
 public:
  ModelSelection() = default;

  [[nodiscard]] int ModelKind() const { return model_kind_; }
  [[nodiscard]] int VarianceKind() const { return variance_kind_; }
  [[nodiscard]] int VarCount() const { return var_count_; }
  [[nodiscard]] bool WithConstant() const { return with_constant_; }
  // Linear least-squares method: always 1, the SVD fit.
  [[nodiscard]] int RegressionMethod() const { return 1; }

  // "y = b0 + b1.x1 + b2.x2 ..." for the multiple linear model ("b0 + "
  // only with a constant term); empty for other model types.
  void ModelFormula(std::string& Text) const;

  // The range of parameter indices: FirstParamIndex is 0 with a constant
  // term and 1 without; LastParamIndex is VarCount.
  [[nodiscard]] int FirstParamIndex() const;
  [[nodiscard]] int LastParamIndex() const;

  // "b" followed by I in decimal.
  void ParamLabel(int I, std::string& Text) const;

  // (B[0] with a constant term) + Σ B[j]·Xrow[j], j = 1..VarCount; Xrow[0]
  // is never read.
  [[nodiscard]] double RowModelValue(const TVector& Xrow, const TVector& B) const;

  // The value of a single-variable model at x; no such model is built, so 0.
  [[nodiscard]] double ModelValue(const TVector& B, double x) const;

  // Number of parameters of the variance model (0..3).
  [[nodiscard]] int VarianceParamCount() const;

  // g(y) of the variance model, with θ1..θ3 = Theta[1..3]; the variance of
  // an observation is Vr·g(y).
  [[nodiscard]] double VarianceFactor(const TVector& Theta, double y) const;

 private:
  friend ModelSelection SelectModel(int Kind, int VarKind, const TVector& CstPar,
                                    const ModelSelection& From);

  int model_kind_ = 0;
  int variance_kind_ = 0;
  int var_count_ = 2;
  bool with_constant_ = true;
};

// From with ModelKind := Kind and VarianceKind := VarKind. For the multiple
// linear model also VarCount := CstPar[0] rounded to the nearest integer
// (halves to even) and WithConstant := (CstPar[1] = 1.0), so any other value
// means no constant term. CstPar is read only for model type 1; for the
// other types VarCount and WithConstant stay those of From, by default the
// starting selection.
[[nodiscard]] ModelSelection SelectModel(int Kind, int VarKind, const TVector& CstPar,
                                         const ModelSelection& From = ModelSelection{});

// The model's own fit: for the multiple linear model MultipleFit or, when
// Weighted, WeightedMultipleFit on U. X is not read. Returns their
// result; other model types fit nothing and return kMatOk. When Residuals is
// given, the multiple linear fit writes its refined residuals there, and
// when Rank is given the number of directions it kept.
[[nodiscard]] int FitModelParams(const ModelSelection& Model, bool Weighted, const TVector& X,
                                 const TMatrix& U, const TVector& Y, const TVector& W, int N,
                                 TVector& B, TMatrix& V, TVector* Residuals = nullptr,
                                 int* Rank = nullptr);
[[nodiscard]] int FitModelParams(const ModelSelection& Model, bool Weighted, const TVector& X,
                                 const DesignSource& U, const TVector& Y, const TVector& W, int N,
                                 TVector& B, TMatrix& V, TVector* Residuals = nullptr,
                                 int* Rank = nullptr);

// Runs a complete regression of Y[1..N] on the variables U[1..VarCount][1..N]
// (variable-major) for the model Model. The caller allocates Theta
// (0..Model.VarianceParamCount()), B (0..Model.LastParamIndex()), V (square,
// the same), Ycalc and S (1..N).
//
// With DoFit false B keeps the caller's values. MaxIter, Tol, Bmin and Bmax
// serve the iterative refinement of the nonlinear model types, which are not
// built; X holds the variable of single-variable model types and is not read
// for the multiple linear model.
//
// On success (kMatOk) writes B, the covariance V already scaled by Vr, the
// fitted values Ycalc[1..N], the standard deviation S[1..N] of each
// observation, Theta[0] := Vr and the summary Test. On kMatNonConvergence
// none of them is written. The summary counts as fitted parameters the
// directions the fit kept (Test.Npar is the design's numerical rank), so a
// design with an all-zero or repeated column gets the degrees of freedom of
// the model it really fitted.
[[nodiscard]] int FitRegression(const ModelSelection& Model, const TVector& X, const TMatrix& U,
                                const TVector& Y, int N, bool DoFit, int MaxIter, double Tol,
                                TVector& Theta, TVector& B, const TVector& Bmin,
                                const TVector& Bmax, TMatrix& V, TVector& Ycalc, TVector& S,
                                TRegSummary& Test);

// The same regression on variables read through a source
// (numeric/design_source.h): the fit, the fitted values and the summary
// read it a block of rows at a time, so the design is never held whole in
// double. The results are those of the matrix form on the same values.
[[nodiscard]] int FitRegression(const ModelSelection& Model, const TVector& X,
                                const DesignSource& U, const TVector& Y, int N, bool DoFit,
                                int MaxIter, double Tol, TVector& Theta, TVector& B,
                                const TVector& Bmin, const TVector& Bmax, TMatrix& V,
                                TVector& Ycalc, TVector& S, TRegSummary& Test);

}  // namespace olsfit
