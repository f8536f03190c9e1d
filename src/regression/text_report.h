// File: regression/text_report.h
//
// The fixed-layout text summary of a successful fit: the design columns, the
// fitted function, the table of estimates with their standard deviations, t
// values and probabilities, the goodness-of-fit statistics and, for jobs of
// fewer than 2000 observations, the observed and fitted values with their
// residuals. Every width, precision and condition of the layout is part of
// the format. No field ever reads "inf" or "nan".
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "numeric/matrices.h"
#include "numeric/models.h"
#include "numeric/summary.h"

namespace olsfit {

// From this many observations on, the observation table is left out.
inline constexpr int32_t kReportObservationLimit = 2000;

// The report file's name: the part of data_file_name before its first "."
// followed by ".out" ("Olsfit.Out" gives "Olsfit.out").
std::string ReportFileName(std::string_view data_file_name);

// Writes the report to ReportFileName(data_file_name) in the current
// directory, replacing a file of that name, then the console line "Text
// summary of regression results written to file " + that name. The
// parameters, their labels and the formula are those of Model
// (numeric/models.h); ModelArgs[0], rounded, is the number of design columns
// listed. A file that cannot be created or written throws RuntimeFault.
void WriteTextReport(std::ostream& out, std::string_view data_file_name, const TStrVector& ColNames,
                     const TRegSummary& Summary, const TMatrix& V, const TVector& B,
                     const TVector& S, const TVector& Ycalc, const ModelSelection& Model,
                     const TVector& ModelArgs, const TVector& Y, int32_t NObs,
                     std::string_view YName);

}  // namespace olsfit
