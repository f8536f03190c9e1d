// File: tools/har/fit_results.h
//
// The coefficient table of a fit, taken from an Olsfit results file alone:
// one term per fitted parameter in the report's order (the constant when the
// model has one, then each variable; a categorical variable gives its levels
// 2..k, level 1 being the base), with the estimates, standard errors and t
// values the file holds, and the two-sided p values and confidence intervals
// from Student's t with the fit's residual degrees of freedom. Each term
// carries a status telling which of its figures are defined, so that every
// consumer of the table (the coefficients command, a plot of the intervals)
// marks the same terms the same way.
//
// Headers used: BETA, CNST, SMRY, CTRL, VSIZ and RVAR (all required); ONAM,
// the original column names of the variables, and L001, L002, ..., the text
// of the levels of variable 1, 2, ... (when their coding was not the
// identity), where the file holds them; the long name of LHS for the name of
// the explained variable. PRED, the observations of the fit, only when asked
// for, and then it is required too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "har/har_data.h"

namespace olsfit::hartool {

// What can be said about a term.
enum class TermStatus {
  kEstimated,     // all figures defined
  kNotEstimated,  // standard error 0 in a fit with residual variance: the data
                  // hold no information on it (an unused level, or a
                  // direction the fit dropped as dependent on the others)
  kNoResidualDf,  // no degrees of freedom left: only the estimate is defined
  kExactFit,      // residual variance 0: standard error 0, no t, p or interval
};

// "estimated", "not_estimated", "no_residual_df", "exact_fit".
std::string_view TermStatusName(TermStatus status);

struct FitTerm {
  std::string name;      // "(Intercept)", "income", "region = South"
  std::string variable;  // the variable's name; empty for the constant
  std::string level;     // the level's value or text; empty unless categorical
  float estimate = 0.0f;
  TermStatus status = TermStatus::kEstimated;
  // As the file holds them, where defined.
  std::optional<float> std_error;
  std::optional<float> t_value;
  // Computed in double precision from the values above, where defined.
  std::optional<double> p_value;
  std::optional<double> conf_low;
  std::optional<double> conf_high;
};

// The fit as a whole. The status applies to every term when it is not
// kEstimated (kNoResidualDf or kExactFit).
struct FitStatistics {
  TermStatus condition = TermStatus::kEstimated;
  int32_t n = 0;
  int32_t parameters = 0;   // SMRY's Npar
  int32_t df_model = 0;     // Nu1
  int32_t df_residual = 0;  // Nu2
  bool constant = false;
  double level = 0.95;
  std::optional<double> critical_value;  // t quantile of (1 + level)/2
  std::optional<double> residual_se;     // sqrt(Vr)
  float r_squared = 0.0f;
  std::optional<float> adj_r_squared;
  std::optional<float> f;          // undefined without a variance ratio to test
  std::optional<float> f_p_value;  // as the file holds it
};

// The fit observation by observation, as PRED holds it.
struct FitObservations {
  std::vector<float> observed;
  std::vector<float> predicted;
  std::vector<float> residual;
};

// What to read beyond the coefficient table. The observations are as many as
// the fit has, so a command that does not draw them does not hold them.
struct FitContents {
  bool observations = false;
};

struct FitResults {
  std::vector<FitTerm> terms;
  FitStatistics fit;
  // The name in LHS's long name "Explained variable <name>"; empty when the
  // file has no such header or its long name says nothing of the kind.
  std::string explained_variable;
  // Filled only when FitContents::observations asks for it.
  FitObservations observations;
};

// Reads the headers of the table from the file through the HAR library, checks
// them and builds the table with intervals at level (0 < level < 1). False with
// a message: a file that is no Olsfit results file is named with the first
// missing header ("RESULTS.har is not an Olsfit results file: header BETA is
// missing"); a header of the wrong kind or size is named with what it holds.
[[nodiscard]] bool ReadFitResults(const std::string& path, double level, FitResults& results,
                                  std::string& msg);
// The same with the observations when contents asks for them: PRED is then
// required after the others, with Nobs x 3 values.
[[nodiscard]] bool ReadFitResults(const std::string& path, double level,
                                  const FitContents& contents, FitResults& results,
                                  std::string& msg);

// The same from headers already read (the first of each name counts);
// file_label names the file in messages.
[[nodiscard]] bool BuildFitResults(const std::vector<PHeadRec>& headers,
                                   std::string_view file_label, double level, FitResults& results,
                                   std::string& msg);
[[nodiscard]] bool BuildFitResults(const std::vector<PHeadRec>& headers,
                                   std::string_view file_label, double level,
                                   const FitContents& contents, FitResults& results,
                                   std::string& msg);

}  // namespace olsfit::hartool
