/*
 * Turns the headers of a results file into a table of terms, the statistics of the fit and, on
 * request, the observations. ReadFitResults keeps only the headers needed while the file is read
 * and passes them to BuildFitResults, which also works on headers already in memory. The checks
 * run in a fixed order: CTRL gives the number of variables, VSIZ their levels, and both together
 * the size BETA must have. The condition of the fit is settled before the terms, because
 * CompleteTerm decides from it which figures a term gets. Failures return false with a message in
 * msg.
 */
#include "tools/har/fit_results.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>

#include "har/har_reader.h"
#include "numeric/fspec.h"
#include "numeric/student_quantile.h"
#include "tools/har/har_view.h"
#include "tools/har/regression_input.h"
#include "tools/har/text_format.h"

namespace olsfit::hartool {

namespace {

constexpr const char* kConstantName = "(Intercept)";

// The headers every results file holds, in the order a missing one is
// reported: BETA first, so that the program's input file, which has the
// others' neighbours but no estimates, is named by what it lacks most.
constexpr std::array<std::string_view, 6> kRequired = {kEstimatesHeader,     kConstantHeader,
                                                       kSummaryHeader,       kControlHeader,
                                                       kVariableKindsHeader, kVariableNamesHeader};

// Positions in SMRY (1-based, as the summary's description lists them).
enum SummaryField : size_t {
  kVr = 1,
  kR2 = 2,
  kR2a = 3,
  kF = 4,
  kProb = 5,
  kNobs = 10,
  kNpar = 11,
  kNu1 = 12,
  kNu2 = 13,
};
// The exact length asked of SMRY, equal to the last position above, so a lookup by SummaryField
// stays within the values.
constexpr size_t kSummaryValues = 13;

// Headers the table reads: the required ones, the original names, the
// observations when asked for and the level tables (L + three digits).
bool IsWanted(std::string_view name, const FitContents& contents) {
  // Asked both when a header is kept and when one is refused for its size, so only a refusal of
  // something the table needs ends the read. The explained variable's header is not listed: if it
  // is refused, its name just stays empty.
  if (std::find(kRequired.begin(), kRequired.end(), name) != kRequired.end()) return true;
  if (name == kOriginalNamesHeader) return true;
  if (contents.observations && name == kPredictionsHeader) return true;
  return IsLevelHeaderName(name);
}

// Returns the first header of that name, or null. The vector keeps ownership, so the pointer is
// good only as long as the record is.
const THeadRecz* Find(const std::vector<PHeadRec>& headers, std::string_view name) {
  for (const PHeadRec& head : headers) {
    if (head != nullptr && HeaderName(*head) == name) return head.get();
  }
  return nullptr;
}

// The values of a real header that must hold exactly `count` of them.
bool RealValuesOf(const THeadRecz& head, std::string_view file_label, int64_t count,
                  std::string_view why, std::span<const float>& values, std::string& msg) {
  // Type, shape and count are checked in this order, and values is a view into head, not a copy,
  // so head must outlive it. The caller's why goes before the count: "holds 12 values where CTRL
  // and VSIZ ask for 2 x 3 x 3 = 18".
  if (!IsRealHeader(head)) {
    msg = std::string(file_label) + ": header " + HeaderName(head) + " is of type " +
          StoredType(head) + ", where an Olsfit results file has real values";
    return false;
  }
  if (!CheckHeaderShape(head, msg)) {
    msg = std::string(file_label) + ": " + msg;
    return false;
  }
  values = RealValues(head);
  if (static_cast<int64_t>(values.size()) != count) {
    msg = std::string(file_label) + ": header " + HeaderName(head) + " holds " +
          std::to_string(values.size()) + " values where " + std::string(why) + " " +
          std::to_string(count);
    return false;
  }
  return true;
}

// String i (1-based) of a "1C" header, or "" when it has none.
std::string StringOf(const THeadRecz* head, int32_t i) {
  if (head == nullptr || !IsStringHeader(*head) || head->StringRec == nullptr) return "";
  // Slot 0 is not used, so the vector must be longer than i, not just as long.
  if (i < 1 || i > head->NStrings || static_cast<size_t>(i) >= head->StringRec->size()) return "";
  return std::string(TrimBlanks((*head->StringRec)[static_cast<size_t>(i)]));
}

// "<name>" of a long name "Explained variable <name>", as the input file's
// maker writes it; "" for any other long name.
std::string ExplainedVariableOf(const THeadRecz* lhs) {
  if (lhs == nullptr) return "";
  // A version-3 description keeps the long name beyond 70 characters.
  const std::string& long_name =
      lhs->IsV3 && !lhs->V3Details.V3LongName.empty() ? lhs->V3Details.V3LongName : lhs->LongName;
  const std::string_view text = TrimBlanks(long_name);
  if (!text.starts_with(kExplainedLongNamePrefix)) return "";
  return std::string(TrimBlanks(text.substr(kExplainedLongNamePrefix.size())));
}

// The nearest whole number; -1 for a value beyond the 32-bit range or not a
// number, which every check below refuses or shows as it is.
int32_t WholeNumber(float value) {
  // Written as a negated range so that NaN, which fails both comparisons, gives -1 too. The limits
  // are the largest floats below 2^31 in magnitude, so the cast cannot overflow. A fraction is
  // rounded (2.6 gives 3); callers that need a whole number compare the result with the stored
  // value.
  if (!(value > -2147483520.0f && value < 2147483520.0f)) return -1;
  return static_cast<int32_t>(std::nearbyint(value));
}

// The figures of a term other than its estimate, from its standard error and
// t value as stored, under the fit's condition.
void CompleteTerm(const FitStatistics& fit, float std_error, float t_value, FitTerm& term) {
  // The fit's condition outranks the term's own figures. Without residual df the term keeps its
  // estimate alone; an exact fit adds the standard error but no t, p or limits.
  if (fit.condition == TermStatus::kNoResidualDf) {
    term.status = TermStatus::kNoResidualDf;
    return;
  }
  if (fit.condition == TermStatus::kExactFit) {
    term.status = TermStatus::kExactFit;
    term.std_error = std_error;
    return;
  }
  // A standard error of zero, below zero, NaN or infinity marks a term that was not estimated. The
  // negated comparison is what catches NaN.
  if (!(std_error > 0.0f) || !std::isfinite(std_error)) {
    term.status = TermStatus::kNotEstimated;
    return;
  }
  term.status = TermStatus::kEstimated;
  term.std_error = std_error;
  term.t_value = t_value;
  // The report's own probability function, so that both print the same p.
  term.p_value = ProbStudent(fit.df_residual, t_value);
  // critical_value can be dereferenced because BuildFitResults sets it whenever the condition is
  // kEstimated, the one case that gets this far. With estimate 2, standard error 0.5 and critical
  // value 2, the half width is 1 and the limits are 1 and 3.
  const double half_width = *fit.critical_value * static_cast<double>(std_error);
  term.conf_low = static_cast<double>(term.estimate) - half_width;
  term.conf_high = static_cast<double>(term.estimate) + half_width;
}

}  // namespace

std::string_view TermStatusName(TermStatus status) {
  switch (status) {
    case TermStatus::kEstimated:
      return "estimated";
    case TermStatus::kNotEstimated:
      return "not_estimated";
    case TermStatus::kNoResidualDf:
      return "no_residual_df";
    case TermStatus::kExactFit:
      return "exact_fit";
  }
  return "estimated";
}

bool BuildFitResults(const std::vector<PHeadRec>& headers, std::string_view file_label,
                     double level, FitResults& results, std::string& msg) {
  return BuildFitResults(headers, file_label, level, FitContents{}, results, msg);
}

bool BuildFitResults(const std::vector<PHeadRec>& headers, std::string_view file_label,
                     double level, const FitContents& contents, FitResults& results,
                     std::string& msg) {
  msg.clear();
  // Old content is dropped at once. A later failure can leave results partly filled, so it is to
  // be used only after true is returned.
  results = FitResults{};
  const std::string label(file_label);
  // The negated form refuses NaN as well.
  if (!(level > 0.0 && level < 1.0)) {
    msg = "the confidence level must lie strictly between 0 and 1";
    return false;
  }
  // Presence is settled for all required headers first; the code below dereferences Find's result
  // for them without another test.
  for (const std::string_view name : kRequired) {
    if (Find(headers, name) == nullptr) {
      msg = label + " is not an Olsfit results file: header " + std::string(name) + " is missing";
      return false;
    }
  }
  if (contents.observations && Find(headers, kPredictionsHeader) == nullptr) {
    msg = label + " is not an Olsfit results file: header " + std::string(kPredictionsHeader) +
          " is missing";
    return false;
  }

  std::span<const float> ctrl;
  if (!RealValuesOf(*Find(headers, kControlHeader), label, 3, "the control header has", ctrl,
                    msg)) {
    return false;
  }
  const int32_t nvar = WholeNumber(ctrl[1]);
  // Comparing back with the stored value refuses fractions: 2.5 rounds to 2, which is not 2.5.
  if (nvar < 1 || static_cast<float>(nvar) != ctrl[1]) {
    msg = label + ": header CTRL gives " + ShortestFloat(ctrl[1]) +
          " explanatory variables, not a whole number of at least 1";
    return false;
  }
  std::span<const float> vsiz;
  if (!RealValuesOf(*Find(headers, kVariableKindsHeader), label, nvar,
                    "CTRL gives the variables as", vsiz, msg)) {
    return false;
  }
  // Starts at 1 because a real variable also takes up one level in BETA. The kinds 0, 3 and 2 give
  // 3, so BETA must hold 3 x 3 x 3 = 27 values.
  int32_t max_cat = 1;
  for (int32_t j = 1; j <= nvar; ++j) {
    const float kind = vsiz[static_cast<size_t>(j - 1)];
    const int32_t levels = WholeNumber(kind);
    // A single level is refused along with fractions and negative numbers. 0 passes and marks a
    // real variable.
    if (static_cast<float>(levels) != kind || levels == 1 || levels < 0) {
      msg = label + ": header VSIZ gives variable " + std::to_string(j) + " the kind " +
            ShortestFloat(kind) + ", where 0 (real) or a number of levels from 2 is expected";
      return false;
    }
    max_cat = std::max(max_cat, levels);
  }
  const THeadRecz& rvar = *Find(headers, kVariableNamesHeader);
  // More names than variables are accepted, fewer are not. A message from CheckHeaderShape is
  // replaced by the one below.
  if (!IsStringHeader(rvar) || !CheckHeaderShape(rvar, msg) || rvar.NStrings < nvar) {
    msg = label + ": header RVAR does not hold the names of the " + std::to_string(nvar) +
          " explanatory variables";
    return false;
  }
  std::span<const float> beta;
  const std::string beta_why =
      "CTRL and VSIZ ask for " + std::to_string(nvar) + " x " + std::to_string(max_cat) + " x 3 =";
  // int64_t{nvar} makes the product 64 bits wide, so large counts in a damaged file do not
  // overflow it.
  if (!RealValuesOf(*Find(headers, kEstimatesHeader), label, int64_t{nvar} * max_cat * 3, beta_why,
                    beta, msg)) {
    return false;
  }
  std::span<const float> cnst;
  if (!RealValuesOf(*Find(headers, kConstantHeader), label, 3, "the constant's estimates are", cnst,
                    msg)) {
    return false;
  }
  std::span<const float> smry;
  if (!RealValuesOf(*Find(headers, kSummaryHeader), label, kSummaryValues, "the summary has", smry,
                    msg)) {
    return false;
  }
  const auto summary = [&](SummaryField field) { return smry[field - 1]; };

  FitStatistics& fit = results.fit;
  fit.level = level;
  fit.constant = ctrl[2] != 0.0f;
  fit.n = WholeNumber(summary(kNobs));
  fit.parameters = WholeNumber(summary(kNpar));
  fit.df_model = WholeNumber(summary(kNu1));
  fit.df_residual = WholeNumber(summary(kNu2));
  const float vr = summary(kVr);
  // Missing residual df is tested first, so it wins even if the variance is also zero. The negated
  // test makes a variance that is zero, negative or NaN an exact fit.
  if (fit.df_residual <= 0 || fit.parameters >= fit.n) {
    fit.condition = TermStatus::kNoResidualDf;
  } else if (!(vr > 0.0f)) {
    fit.condition = TermStatus::kExactFit;
  }
  fit.r_squared = summary(kR2);
  if (fit.condition != TermStatus::kNoResidualDf) {
    // The residual standard error is the root of the variance, 6.25 giving 2.5. A negative
    // variance is raised to 0, so the root is 0 and not NaN.
    fit.residual_se = std::sqrt(static_cast<double>(std::max(vr, 0.0f)));
    fit.adj_r_squared = summary(kR2a);
  }
  if (fit.condition == TermStatus::kEstimated) {
    // Must be set before the first CompleteTerm call, which reads it for the limits.
    fit.critical_value = StudentCriticalValue(fit.df_residual, level);
    if (fit.df_model >= 1) {
      fit.f = summary(kF);
      fit.f_p_value = summary(kProb);
    }
  }

  // The constant comes first in the table. Its variable stays empty, which marks it off from the
  // terms of a variable.
  if (fit.constant) {
    FitTerm term;
    term.name = kConstantName;
    term.estimate = cnst[0];
    CompleteTerm(fit, cnst[1], cnst[2], term);
    results.terms.push_back(std::move(term));
  }
  const THeadRecz* original_names = Find(headers, kOriginalNamesHeader);
  // BETA is three tables in a row, estimates, standard errors and t values, each of nvar x max_cat
  // values; stride is the length of one.
  const auto stride = static_cast<size_t>(nvar) * static_cast<size_t>(max_cat);
  for (int32_t j = 1; j <= nvar; ++j) {
    // The original name is preferred, and RVAR's serves when there is none or it is blank.
    std::string name = StringOf(original_names, j);
    if (name.empty()) name = StringOf(&rvar, j);
    const int32_t levels = WholeNumber(vsiz[static_cast<size_t>(j - 1)]);
    const THeadRecz* level_texts =
        levels > 0 && j <= kMaxLevelHeaderIndex ? Find(headers, LevelHeaderName(j)) : nullptr;
    // A real variable sits at level 1; a categorical one has levels 2..k.
    const int32_t first = levels == 0 ? 1 : 2;
    const int32_t last = levels == 0 ? 1 : levels;
    for (int32_t l = first; l <= last; ++l) {
      // Variables run fastest within a table. With 2 variables and 3 levels, stride is 6, and
      // variable 2 at level 3 is at 1 + 2 * 2 = 5: its estimate is beta[5], its standard error
      // beta[11] and its t value beta[17], the last of 18.
      const size_t at = static_cast<size_t>(j - 1) + static_cast<size_t>(l - 1) * nvar;
      FitTerm term;
      term.variable = name;
      if (levels > 0) {
        term.level = StringOf(level_texts, l);
        // A level without a text is shown by its number, so the term's name is never left without
        // a level.
        if (term.level.empty()) term.level = std::to_string(l);
        term.name = name + " = " + term.level;
      } else {
        term.name = name;
      }
      term.estimate = beta[at];
      CompleteTerm(fit, beta[at + stride], beta[at + 2 * stride], term);
      results.terms.push_back(std::move(term));
    }
  }
  results.explained_variable = ExplainedVariableOf(Find(headers, kExplainedHeader));

  if (contents.observations) {
    // WholeNumber gives -1 for a count it cannot represent; this must be refused before n is used
    // as a size below.
    if (fit.n < 0) {
      msg = label + ": header SMRY gives " + ShortestFloat(summary(kNobs)) +
            " observations, not a whole number from 0";
      return false;
    }
    std::span<const float> pred;
    const std::string pred_why = "the summary's " + std::to_string(fit.n) +
                                 " observations ask for " + std::to_string(fit.n) + " x 3 =";
    if (!RealValuesOf(*Find(headers, kPredictionsHeader), label, int64_t{fit.n} * 3, pred_why, pred,
                      msg)) {
      return false;
    }
    // Observed, predicted and residual, each a column of n values.
    const auto n = static_cast<size_t>(fit.n);
    // Copies the column, so the observations do not depend on the headers' lifetime. With n = 4,
    // column(2) holds values 8 to 11, the residuals.
    const auto column = [&](size_t k) {
      const std::span<const float> values = pred.subspan(k * n, n);
      return std::vector<float>(values.begin(), values.end());
    };
    results.observations = FitObservations{column(0), column(1), column(2)};
  }
  return true;
}

bool ReadFitResults(const std::string& path, double level, FitResults& results, std::string& msg) {
  return ReadFitResults(path, level, FitContents{}, results, msg);
}

bool ReadFitResults(const std::string& path, double level, const FitContents& contents,
                    FitResults& results, std::string& msg) {
  msg.clear();
  std::vector<PHeadRec> headers;
  // A header the memory check refuses is passed over; the first one the
  // results need ends the read.
  struct RefusalReporter : HarReadReporter {
    // A local struct cannot use the function's own variables, so the wanted contents are handed
    // over by pointer after the object is made.
    const FitContents* contents = nullptr;
    std::string refused;
    void HeaderSkipped(const THeadRecz& head, const std::string& reason) override {
      const std::string name = HeaderName(head);
      if (refused.empty() && IsWanted(name, *contents)) refused = "header " + name + ": " + reason;
    }
  } reporter;
  reporter.contents = &contents;
  const auto keep = [&](PHeadRec& head, std::string&) {
    const std::string name = HeaderName(*head);
    // The first header of a name wins. Returning true without moving head drops it and reads on,
    // which keeps unwanted data out of memory.
    if (Find(headers, name) != nullptr) return true;
    if (IsWanted(name, contents)) {
      headers.push_back(std::move(head));
    } else if (name == kExplainedHeader) {
      // Only its description is read: the values are as many as the
      // observations.
      auto description = std::make_unique<THeadRecz>();
      description->Name = head->Name;
      description->LongName = head->LongName;
      description->IsV3 = head->IsV3;
      description->V3Details.V3LongName = head->V3Details.V3LongName;
      headers.push_back(std::move(description));
    }
    return true;
  };
  if (!ReadHarHeaders(path, /*ignore_bad_headers=*/false, reporter, keep, msg)) return false;
  if (!reporter.refused.empty()) {
    msg = path + ": " + reporter.refused;
    return false;
  }
  return BuildFitResults(headers, path, level, contents, results, msg);
}

}  // namespace olsfit::hartool
