// File: regression/result_headers.h
//
// The seven result headers the output file gains after the headers of the
// input file, in this order: PRED (observed and fitted values, residuals),
// BETA (estimates, standard deviations and t values by input variable and
// level), COVM (covariance of the design columns), CNST (the constant term),
// SMRY (the thirteen summary values), SUMD (their descriptions) and NCOL (the
// size of BETA's level dimension). Names, long names, set and element names
// and coefficient names are part of the output format.
//
// Values are stored in single precision (SingleFromDouble): no value that is
// not finite reaches the file, a result beyond the single range is stored as
// the largest single of its sign.
#pragma once

#include <cstdint>
#include <ostream>

#include "har/har_data.h"
#include "numeric/matrices.h"
#include "numeric/models.h"
#include "numeric/summary.h"

namespace olsfit {

// Appends the seven headers to data, checking just before each of PRED,
// BETA, COVM, CNST, SMRY and SUMD is built that the input did not hold that
// name (CheckReservedHeader; NCOL is not checked, so a doubled NCOL fails
// later, in the writer). The number of design columns is ModelArgs[0],
// rounded; whether there is a constant term, and the parameter range of the
// tests, come from Model. Any failure ends the run through FatalError with
// the library's message.
void AddResultHeaders(std::ostream& out, THarData& HarData, int32_t NRHSVar, int32_t MaxCat,
                      const TVector& ColVar, const TVector& ColLevel, const TStrVector& ColNames,
                      const TStrVector& RVarNames, int32_t NObs, const TVector& Y,
                      const ModelSelection& Model, const TVector& ModelArgs, const TVector& Ycalc,
                      const TVector& B, const TMatrix& V, const TRegSummary& Summary);

// The same, taking Y and Ycalc over: they are released as soon as PRED
// holds their values, before its observation labels are made, so that a run
// with millions of observations never holds both (160 MB of the peak at ten
// million).
void AddResultHeaders(std::ostream& out, THarData& HarData, int32_t NRHSVar, int32_t MaxCat,
                      const TVector& ColVar, const TVector& ColLevel, const TStrVector& ColNames,
                      const TStrVector& RVarNames, int32_t NObs, TVector&& Y,
                      const ModelSelection& Model, const TVector& ModelArgs, TVector&& Ycalc,
                      const TVector& B, const TMatrix& V, const TRegSummary& Summary);

}  // namespace olsfit
