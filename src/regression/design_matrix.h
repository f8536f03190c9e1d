// File: regression/design_matrix.h
//
// From the explanatory variables of the input to the design matrix of the
// fit. A real variable gives one column as it is; a categorical variable with
// k values (coded 1..k) gives k - 1 dummy columns for its levels 2..k, level
// 1 being the base level without a column. Columns follow the variables in
// input order. For every column the description records its name, the
// variable it comes from and the level it stands for, which is what lets the
// result headers put each estimate back under its variable and level.
//
// Every failed check ends the run through FatalError (regression/olsfit_run.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "numeric/design_source.h"
#include "numeric/matrices.h"
#include "regression/job_contract.h"

namespace olsfit {

// Counts from the variable listing.
struct VariableCounts {
  // Design columns: 1 per real variable plus k - 1 per categorical variable
  // with k values. Counted in 64 bits, since the sum of VSIZ values can
  // exceed 32 bits; BuildDesignMatrix refuses a count that does not fit.
  int64_t NExpVar = 0;
  int32_t NCategorical = 0;
  // Largest k of the categorical variables; 1 when there is none.
  int32_t MaxCat = 1;
};

// The design's columns as the fit reads them (numeric/design_source.h):
// kept as the input has them, single-precision values with the categorical
// variables' codes, and expanded a block of rows at a time. Column c of a
// real variable gives its values converted to double; a dummy column of
// level L gives 1 where the variable's code is L and 0 elsewhere. Nothing of
// size observations × columns is ever held in double.
class CodedDesign final : public DesignSource {
 public:
  // Where design column c takes its values from.
  struct ColumnSource {
    std::size_t offset = 0;  // of the variable's first value in the data
    double level = 0.0;      // 0 for a real variable, else the dummy's level
  };

  CodedDesign() = default;
  // Values holds the variables' values, NObs per variable, and stays valid
  // while Owner lives; Columns[c] says where column c comes from, for
  // c = 1..Columns.size() - 1.
  CodedDesign(int32_t nobs, std::span<const float> values, std::shared_ptr<const void> owner,
              std::vector<ColumnSource> columns)
      : nobs_(nobs),
        values_(values),
        owner_(std::move(owner)),
        columns_(std::move(columns)) {}

  void Column(int j, std::size_t first, std::span<double> out) const override;
  std::vector<CategoryColumns> Categories() const override;

  int32_t Rows() const { return nobs_; }
  // Design columns 1..Cols(); 0 when empty.
  int Cols() const { return columns_.empty() ? 0 : static_cast<int>(columns_.size()) - 1; }
  bool Empty() const { return columns_.empty(); }

 private:
  int32_t nobs_ = 0;
  std::span<const float> values_;      // RHS as read: observations fastest
  std::shared_ptr<const void> owner_;  // keeps values_ alive
  std::vector<ColumnSource> columns_;  // slot 0 unused
};

// The design matrix and its column description; vectors follow the bounds
// rules of numeric/matrices.h (slot 0 unused).
struct DesignMatrix {
  TStrVector ColNames;  // 1..NExpVar: the variable's name, or its DummyName (job_contract.h)
  TVector ColVar;       // 1..NExpVar: index j of the input variable (as a real)
  TVector ColLevel;     // 1..NExpVar: 1 for a real variable, else the level L
  CodedDesign U;        // the columns 1..NExpVar over observations 1..NObs
};

// Writes the variable listing to out and counts the design columns. vsiz
// holds the VSIZ values of variables 1..NRHSVar at vsiz[0..NRHSVar-1], each
// an integer within the 32-bit range (the input reader has checked that);
// names holds the variables' names in slots 1..NRHSVar. A value that is 1 or
// negative ends the run with "VSIZ items must be 0 or >1" after its line.
VariableCounts ListVariables(std::ostream& out, int32_t NRHSVar, const TStrVector& names,
                             std::span<const float> vsiz);

// Builds the design matrix from the RHS data: rhs holds value (i, j) of
// observation i and variable j at rhs[(j - 1) * NObs + (i - 1)] (the header's
// own order, observations fastest). First refuses a design whose sizes do
// not fit the 32-bit counts of the fit or whose fit would need more memory
// than is available, then checks every value of a categorical variable (the
// first bad value ends the run with its message) and describes the columns.
// The design reads rhs itself while rhs_owner lives, which must keep it
// valid; without an owner it keeps a copy.
void BuildDesignMatrix(int32_t NRHSVar, int32_t NObs, const TStrVector& names,
                       std::span<const float> vsiz, std::span<const float> rhs, int64_t NExpVar,
                       DesignMatrix& design, std::shared_ptr<const void> rhs_owner = nullptr);

// Memory in bytes that a fit of NObs observations on NExpVar design columns
// needs from the design on: the square matrices of the parameters, the
// vectors of one value per observation, and for a design hardly taller than
// wide the direct decomposition's copy of it. A double, as the product of
// two 32-bit counts times 8 may not fit 64 bits.
double FitMemoryBytes(int64_t NObs, int64_t NExpVar);

}  // namespace olsfit
