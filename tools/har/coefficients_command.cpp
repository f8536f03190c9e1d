// `har coefficients`: the coefficient table of an Olsfit results file.
#include "tools/har/coefficients_command.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "tools/har/fit_results.h"
#include "tools/har/text_format.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

// ---------------------------------------------------------------------------
// Numbers.

std::string CharsOf(double value, std::chars_format format, int precision) {
  std::array<char, 64> text{};
  const auto result =
      std::to_chars(text.data(), text.data() + text.size(), value, format, precision);
  // to_chars writes no terminating zero, so the end of the text has to come from result.ptr.
  // Unlike printf it ignores the locale, and the decimal sign is always a point.
  return std::string(text.data(), result.ptr);
}

// The shortest text that reads back to the same double; "" for a value that
// is not finite.
std::string ShortestDouble(double value) {
  // The empty text suits a CSV field but is not valid JSON, which is why JsonNumber tests for
  // finite values before it calls this.
  if (!std::isfinite(value)) return "";
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  return std::string(text.data(), result.ptr);
}

// Six significant digits, for reading.
std::string Readable(double value) {
  // Negative zero compares equal to 0.0 and so is printed as "0" too, not as "-0". Other values go
  // the general way: 1234567 becomes 1.23457e+06.
  if (value == 0.0) return "0";
  return CharsOf(value, std::chars_format::general, 6);
}

std::string ReadableT(double t) { return CharsOf(t, std::chars_format::fixed, 2); }

// Four decimals while they show a digit, then two significant digits; below
// 1e-16 the difference from 0 is beneath the precision of the fit itself.
std::string ReadableP(double p) {
  // For example 0.0312 gives "0.0312" and 0.00005 gives "5.0e-05"; fixed notation would leave the
  // second with a single digit, 0.0001, after rounding.
  if (p >= 1e-4) return CharsOf(p, std::chars_format::fixed, 4);
  if (p >= 1e-16) return CharsOf(p, std::chars_format::scientific, 1);
  return "<1e-16";
}

// The percentages of the interval's bounds: "2.5 %" and "97.5 %" at 0.95.
std::string Percent(double fraction) {
  // Six significant digits hide the rounding error of (1 - 0.95) / 2 in binary, and the general
  // format drops trailing zeros, so the text is "2.5 %".
  return CharsOf(fraction * 100.0, std::chars_format::general, 6) + " %";
}

// ---------------------------------------------------------------------------
// Text.

void PrintText(const FitResults& results, const std::string& file, std::ostream& out) {
  const FitStatistics& fit = results.fit;
  out << "Coefficients of " << file;
  // The two special conditions have no intervals to describe, so the level and the degrees of
  // freedom are named only in the default case.
  switch (fit.condition) {
    case TermStatus::kNoResidualDf:
      out << " (no residual degrees of freedom)";
      break;
    case TermStatus::kExactFit:
      out << " (exact fit)";
      break;
    default:
      out << ", " << CharsOf(fit.level * 100.0, std::chars_format::general, 6)
          << "% confidence intervals from Student's t with " << fit.df_residual << " df";
      break;
  }
  out << "\n\n";

  // The term names are aligned left and the six columns of figures right.
  TextTable table({false, true, true, true, true, true, true});
  // The bounds split what the level leaves over into equal tails: a level of 0.9 gives the
  // headings "5 %" and "95 %".
  table.AddRow({"Term", "Estimate", "Std. error", "t value", "Pr(>|t|)",
                Percent((1.0 - fit.level) / 2.0), Percent((1.0 + fit.level) / 2.0)});
  bool any_not_estimated = false;
  for (const FitTerm& term : results.terms) {
    std::vector<std::string> cells{term.name, Readable(term.estimate)};
    switch (term.status) {
      case TermStatus::kEstimated:
        // The optionals are read without a test, so a term with this status must come from
        // ReadFitResults with all five figures set.
        cells.insert(cells.end(),
                     {Readable(*term.std_error), ReadableT(*term.t_value), ReadableP(*term.p_value),
                      Readable(*term.conf_low), Readable(*term.conf_high)});
        break;
      case TermStatus::kNotEstimated:
        any_not_estimated = true;
        // One cell stands for all the missing figures, so this row has three cells where the
        // others have seven. The flag makes the explanation follow below the table.
        cells.emplace_back("not estimated");
        break;
      case TermStatus::kExactFit:
        // An exact fit does have a standard error, 0, which is shown; only the figures that would
        // divide by it or build on it are dashes.
        cells.insert(cells.end(), {Readable(term.std_error.value_or(0.0f)), "-", "-", "-", "-"});
        break;
      case TermStatus::kNoResidualDf:
        cells.insert(cells.end(), {"-", "-", "-", "-", "-"});
        break;
    }
    table.AddRow(std::move(cells));
  }
  table.Print(out);
  out << '\n';

  std::string line = "n = " + std::to_string(fit.n);
  if (fit.residual_se) {
    line += ", residual SE " + Readable(*fit.residual_se) + " on " +
            std::to_string(fit.df_residual) + " df";
  } else {
    line += ", residual SE undefined";
  }
  line += ", R-squared " + Readable(fit.r_squared);
  line +=
      ", adjusted R-squared " + (fit.adj_r_squared ? Readable(*fit.adj_r_squared) : "undefined");
  // F and its p value are tested separately, so an F without a p value still prints, followed by
  // "p undefined".
  if (fit.f) {
    line += ", F " + Readable(*fit.f) + " on " + std::to_string(fit.df_model) + " and " +
            std::to_string(fit.df_residual) + " df, p " +
            (fit.f_p_value ? ReadableP(*fit.f_p_value) : "undefined");
  } else {
    line += ", F undefined";
  }
  out << line << '\n';

  if (fit.condition == TermStatus::kNoResidualDf) {
    out << "\nNo residual degrees of freedom (" << fit.n << " observations, " << fit.parameters
        << " parameters): standard errors, t values, p values and intervals are undefined.\n";
  } else if (fit.condition == TermStatus::kExactFit) {
    out << "\nThe fit is exact (residual variance 0): t values, p values and intervals are "
           "undefined.\n";
  }
  // Independent of the condition above: a level that never occurs can leave a term without an
  // estimate in any kind of fit.
  if (any_not_estimated) {
    out << "\nnot estimated: the data hold no information on the term (a level that never "
           "occurs, or a direction the fit dropped as dependent on the others).\n";
  }
}

// ---------------------------------------------------------------------------
// CSV and JSON.

std::string CsvNumber(const std::optional<float>& value) {
  return value ? ShortestFloat(*value) : "";
}
// The overloads keep the two precisions apart. A single widened to double would print 0.1f as
// 0.10000000149011612 instead of 0.1.
std::string CsvNumber(const std::optional<double>& value) {
  return value ? ShortestDouble(*value) : "";
}

void PrintCsv(const FitResults& results, std::ostream& out) {
  // The order of the names must match the order of the fields written in the loop and the list in
  // the help text of --csv.
  out << "term,estimate,std_error,t_value,p_value,conf_low,conf_high,status\n";
  for (const FitTerm& term : results.terms) {
    // Only the term name can hold a comma or a quote, as in "region = a,b", so it alone goes
    // through CsvField.
    out << CsvField(term.name) << ',' << ShortestFloat(term.estimate) << ','
        << CsvNumber(term.std_error) << ',' << CsvNumber(term.t_value) << ','
        << CsvNumber(term.p_value) << ',' << CsvNumber(term.conf_low) << ','
        << CsvNumber(term.conf_high) << ',' << TermStatusName(term.status) << '\n';
  }
}

std::string JsonNumber(const std::optional<float>& value) {
  return value ? JsonFloat(*value) : "null";
}
std::string JsonNumber(const std::optional<double>& value) {
  // A missing figure and one that is not finite both become null, since JSON can write neither
  // infinity nor NaN.
  if (!value || !std::isfinite(*value)) return "null";
  return ShortestDouble(*value);
}

void PrintJson(const FitResults& results, const std::string& file, std::ostream& out) {
  const FitStatistics& fit = results.fit;
  out << "{\n  \"file\": " << JsonString(file) << ",\n  \"level\": " << ShortestDouble(fit.level)
      << ",\n  \"coefficients\": [";
  bool first = true;
  for (const FitTerm& term : results.terms) {
    // The separator is written before each object and not after it, so no comma is left behind the
    // last one.
    out << (first ? "\n" : ",\n") << "    {\"term\": " << JsonString(term.name)
        << ", \"estimate\": " << JsonFloat(term.estimate)
        << ", \"std_error\": " << JsonNumber(term.std_error)
        << ", \"t_value\": " << JsonNumber(term.t_value)
        << ", \"p_value\": " << JsonNumber(term.p_value)
        << ", \"conf_low\": " << JsonNumber(term.conf_low)
        << ", \"conf_high\": " << JsonNumber(term.conf_high)
        << ", \"status\": " << JsonString(TermStatusName(term.status)) << '}';
    first = false;
  }
  // Without terms nothing followed the opening bracket, and closing it directly gives "[]".
  out << (results.terms.empty() ? "]" : "\n  ]") << ",\n  \"fit\": {\"n\": " << fit.n
      << ", \"parameters\": " << fit.parameters
      << ", \"residual_se\": " << JsonNumber(fit.residual_se)
      << ", \"r_squared\": " << JsonFloat(fit.r_squared)
      << ", \"adj_r_squared\": " << JsonNumber(fit.adj_r_squared)
      << ", \"f\": " << JsonNumber(fit.f) << ", \"f_df1\": " << fit.df_model
      << ", \"f_df2\": " << fit.df_residual << ", \"f_p_value\": " << JsonNumber(fit.f_p_value)
      << ", \"level\": " << ShortestDouble(fit.level)
      << ", \"critical_value\": " << JsonNumber(fit.critical_value)
      << ", \"condition\": " << JsonString(TermStatusName(fit.condition)) << "}\n}\n";
}

}  // namespace

// The results are read in full before the output is opened, so a file that cannot be used ends the
// command without touching the target. Commit comes last, and its failure turns a finished table
// into an error status.
int RunCoefficients(const CoefficientsOptions& options, std::ostream& out, std::ostream& err) {
  std::string msg;
  FitResults results;
  if (!ReadFitResults(options.file, options.level, results, msg)) return ReportError(err, msg);

  OutputTarget target(options.output, out);
  if (!target.Open(msg)) return ReportError(err, msg);
  switch (options.format) {
    case OutputFormat::kText:
      PrintText(results, options.file, target.stream());
      break;
    case OutputFormat::kCsv:
      PrintCsv(results, target.stream());
      break;
    case OutputFormat::kJson:
      PrintJson(results, options.file, target.stream());
      break;
  }
  if (!target.Commit(msg)) return ReportError(err, msg);
  return kExitOk;
}

}  // namespace olsfit::hartool
