// File: tools/har/coefficients_command.h
//
// `har coefficients RESULTS.har`: the coefficient table of an Olsfit results
// file (tools/har/fit_results.h), one row per fitted parameter with its
// estimate, standard error, t value, two-sided p value and confidence
// interval, and a line on the fit as a whole.
//
// Text: an aligned table rounded for reading, the fit's line and notes on any
// figure that is undefined. CSV: the header row
//   term,estimate,std_error,t_value,p_value,conf_low,conf_high,status
// and one row per term, an undefined figure left empty. JSON: an object with
// "level", "coefficients" (objects with the CSV's keys, null where undefined)
// and "fit". Values the file holds are written so that they read back to the
// same single-precision value, computed ones to the same double.
#pragma once

#include <ostream>
#include <string>

#include "tools/har/commands.h"

namespace olsfit::hartool {

struct CoefficientsOptions {
  std::string file;
  std::string output;
  double level = 0.95;
  OutputFormat format = OutputFormat::kText;
};

int RunCoefficients(const CoefficientsOptions& options, std::ostream& out, std::ostream& err);

}  // namespace olsfit::hartool
