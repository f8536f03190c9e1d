// What both pages of `har plot` say about the fit in their headings.
#include "tools/har/plot_pages.h"

#include <algorithm>
#include <vector>

#include "tools/har/plot_statistics.h"

namespace olsfit::hartool {

std::string ModelFormula(const FitResults& results) {
  std::string formula =
      (results.explained_variable.empty() ? std::string("y") : results.explained_variable) + " ~ ";
  std::vector<std::string> variables;
  for (const FitTerm& term : results.terms) {
    // The constant has no variable name; it shows in the formula only through the suffix added
    // when it is absent.
    if (term.variable.empty()) continue;
    // A categorical variable has one term per level but is named once, at its first appearance:
    // terms for income, region = South and region = West give "income + region".
    if (std::find(variables.begin(), variables.end(), term.variable) == variables.end()) {
      variables.push_back(term.variable);
    }
  }
  // A model with the constant alone reads "y ~ 1".
  if (variables.empty()) return formula + "1";
  for (size_t i = 0; i < variables.size(); ++i) {
    if (i > 0) formula += " + ";
    formula += variables[i];
  }
  if (!results.fit.constant) formula += ", without constant";
  return formula;
}

std::string FitSummaryLine(const FitResults& results, std::string_view file_name) {
  const FitStatistics& fit = results.fit;
  const std::string separator = " \u00b7 ";
  // Negative counts are raised to 0 before the cast, which would otherwise turn them into huge
  // unsigned numbers.
  std::string line = std::string(file_name) + separator +
                     "n = " + CountText(static_cast<size_t>(std::max(fit.n, 0))) + separator +
                     std::to_string(fit.parameters) + " parameters" + separator;
  // Without residual degrees of freedom or residual variance there is no useful standard error to
  // quote, so words take its place.
  switch (fit.condition) {
    case TermStatus::kNoResidualDf:
      line += "no residual degrees of freedom";
      break;
    case TermStatus::kExactFit:
      line += "exact fit (residual SE 0)";
      break;
    default:
      line += "residual SE " + ReadableNumber(fit.residual_se.value_or(0.0)) + " on " +
              CountText(static_cast<size_t>(std::max(fit.df_residual, 0))) + " df";
      break;
  }
  return line + separator + "R\u00b2 " + ReadableNumber(fit.r_squared, 3);
}

}  // namespace olsfit::hartool
