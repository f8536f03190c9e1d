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

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "numeric/matrices.h"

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

// The design matrix and its column description; vectors and the matrix
// follow the bounds rules of numeric/matrices.h (slot 0 unused).
struct DesignMatrix {
  TStrVector ColNames;  // 1..NExpVar: the variable's name, or its DummyName
  TVector ColVar;       // 1..NExpVar: index j of the input variable (as a real)
  TVector ColLevel;     // 1..NExpVar: 1 for a real variable, else the level L
  TMatrix U;            // [0..NExpVar][0..NObs], variable-major; row 0 and column 0 zero
};

// Name of the dummy column of level L of a variable: the first 12 - len(d)
// characters of the name followed by d, the decimal text of L. Never longer
// than 12 characters ("region", 3 -> "region3").
std::string DummyName(std::string_view name, int32_t level);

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
// than is available, then allocates and fills the design, checking every
// value of a categorical variable; the first bad value ends the run with its
// message.
void BuildDesignMatrix(int32_t NRHSVar, int32_t NObs, const TStrVector& names,
                       std::span<const float> vsiz, std::span<const float> rhs, int64_t NExpVar,
                       DesignMatrix& design);

// Memory in bytes that a fit of NObs observations on NExpVar design columns
// needs from the design on: the design itself, the square matrices of the
// parameters and the vectors of one value per observation. A double, as the
// product of two 32-bit counts times 8 may not fit 64 bits.
double FitMemoryBytes(int64_t NObs, int64_t NExpVar);

}  // namespace olsfit
