/*
 * Turns an argument list into one call of a command function and returns its exit status.
 * RunHarTool describes the subcommands to CLI11, each with an options struct that the parser fills
 * by reference. The callback of the chosen subcommand settles what depends on several options and
 * stores a closure in run, which is called only after the whole parse has succeeded. Errors in the
 * arguments become the usage status here, while a command reports its own errors and its return
 * value is passed on unchanged.
 */
#include "tools/har/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <sstream>

#include "tools/har/coefficients_command.h"
#include "tools/har/commands.h"
#include "tools/har/plot_command.h"
#include "tools/har/regression_input.h"
#include "tools/har/tool_output.h"

#ifndef HAR_TOOL_VERSION
// Fallback for a build that does not define the version, so that --version still prints "har
// unknown".
#define HAR_TOOL_VERSION "unknown"
#endif

namespace olsfit::hartool {

std::string HarToolVersion() { return std::string("har ") + HAR_TOOL_VERSION; }

namespace {

constexpr const char* kDescription =
    "har: look into HAR files (header array files) and make the input file of Olsfit";
constexpr const char* kFooter =
    "A regression from a spreadsheet:\n"
    "  har regression-input data.csv -o input.har --y spending --categorical region\n"
    "  Olsfit input.har output.har\n"
    "  har coefficients output.har\n"
    "\nExit status: 0 success, 1 an error (diff: the files differ), 2 a usage error (diff: any "
    "error)";

// CLI11 keeps a reference to output and writes to it during the parse, so the string must outlive
// the App's parsing. The regression-input and plot commands declare their own -o, because there it
// names a HAR or SVG file and not a text report.
void AddOutputOption(CLI::App& command, std::string& output) {
  command
      .add_option("-o,--output", output, "Write the text to this file instead of standard output")
      ->type_name("FILE");
}

}  // namespace

int RunHarTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  CLI::App app(kDescription, "har");
  app.set_version_flag("--version", HarToolVersion(), "Print the version and exit");
  app.footer(kFooter);
  // Exactly one subcommand must be given; a bare "har" is a parse error and ends with the usage
  // status.
  app.require_subcommand(1);
  // An option that a subcommand does not know is not tried on the main command, so "har list
  // --version" is a usage error, while "har --version" prints the version.
  app.fallthrough(false);

  // Set by the callback of the chosen subcommand. The closures hold references to the options
  // structs below, which are locals of this function, so run must not be kept beyond it.
  std::function<int()> run;

  ListOptions list;
  bool list_json = false;
  auto* list_cmd = app.add_subcommand("list", "List the headers of a HAR file, in file order");
  list_cmd->add_option("FILE", list.file, "HAR file")->required()->type_name("");
  list_cmd->add_flag("--json", list_json, "Print the list as JSON");
  AddOutputOption(*list_cmd, list.output);
  // The callback runs when the option values are in place, so list_json is final here. It only
  // stores the work: running the command inside the parse would put the command's exceptions
  // within reach of the catch clauses below.
  list_cmd->callback([&] {
    list.format = list_json ? OutputFormat::kJson : OutputFormat::kText;
    run = [&] { return RunList(list, out, err); };
  });

  ShowOptions show;
  bool show_json = false;
  bool show_csv = false;
  auto* show_cmd = app.add_subcommand("show", "Show the contents of one header with its labels");
  show_cmd->add_option("FILE", show.file, "HAR file")->required()->type_name("");
  show_cmd->add_option("HEADER", show.header, "Header name (case does not matter)")
      ->required()
      ->type_name("");
  // The pointer is kept so that --csv can name --json as the option it excludes.
  auto* json_flag = show_cmd->add_flag("--json", show_json, "Print the header as JSON");
  show_cmd
      ->add_flag("--csv", show_csv,
                 "Print a long-format CSV table: one column per dimension, then value")
      ->excludes(json_flag);
  AddOutputOption(*show_cmd, show.output);
  show_cmd->callback([&] {
    // Both flags together were already refused as a usage error, so the order of these tests
    // decides nothing; with neither flag the format is text.
    show.format = show_json  ? OutputFormat::kJson
                  : show_csv ? OutputFormat::kCsv
                             : OutputFormat::kText;
    run = [&] { return RunShow(show, out, err); };
  });

  RegressionInputOptions input;
  bool no_constant = false;
  // Held as text because the option takes words such as "semicolon" as well as a single character;
  // it stays empty when the option is not given.
  std::string delimiter_name;
  auto* input_cmd = app.add_subcommand(
      "regression-input",
      "Make the input file of Olsfit (CTRL, VSIZ, RHS, RVAR, LHS, ONAM) from a CSV file with a "
      "header row, as R's write.csv, pandas' to_csv and spreadsheets write them");
  input_cmd->add_option("DATA", input.csv_path, "CSV file (RFC 4180) with a header row")
      ->required()
      ->type_name("");
  // Unlike the commands that print text, this one has no standard output to fall back on, so the
  // file name is required.
  input_cmd->add_option("-o,--output", input.output_path, "HAR file to write")
      ->required()
      ->type_name("FILE");
  input_cmd->add_option("--y", input.y, "Column of the explained variable")
      ->required()
      ->type_name("COLUMN");
  input_cmd
      ->add_option("--categorical", input.categorical,
                   "Explanatory column to take as categorical (repeat for more): coded 1..k by "
                   "its distinct values in sorted order (numeric order when all are numbers, "
                   "2 before 10; text order otherwise); the coding is stored in header L + the "
                   "variable's number (L001, L002, ...). Values that are exactly 1..k keep "
                   "their codes and need no such header")
      ->type_name("COLUMN");
  input_cmd->add_flag("--no-constant", no_constant, "Fit the model without a constant term");
  // The delimiter splits one argument into several columns: "--x age,income" gives the two entries
  // age and income, in that order.
  input_cmd
      ->add_option("--x", input.x,
                   "Explanatory columns, in this order (default: every named column but --y, "
                   "in file order)")
      ->delimiter(',')
      ->type_name("COLUMN,...");
  input_cmd
      ->add_flag("--drop-missing", input.drop_missing,
                 "Leave out every row with a missing value in a column used (--y and the "
                 "explanatory columns) instead of refusing the file")
      ->group("Reading the file");
  input_cmd
      ->add_option("--delimiter", delimiter_name,
                   "Field separator: comma, semicolon, tab or any one character (default: a "
                   "comma, or a semicolon or tab when the header row holds no comma)")
      ->check(CLI::Validator(
          [](std::string& name) {
            // An empty string tells CLI11 that the value is accepted; other text is the error
            // message shown to the user. SeparatorFromName is asked here and again in the
            // callback, so both go by the same rule.
            return SeparatorFromName(name) ? std::string()
                                           : "not a separator: give comma, semicolon, tab or "
                                             "one ASCII character other than a quote or a blank";
          },
          ""))
      ->type_name("SEP")
      ->group("Reading the file");
  input_cmd
      ->add_flag("--decimal-comma", input.decimal_comma,
                 "Numbers are written with a decimal comma (3,14); a point in a number is "
                 "refused. Needs a separator other than the comma")
      ->group("Reading the file");
  // Ties the help text to the constant: changing kMaxNameLength stops the build until the number
  // 12 in the footer has been changed too.
  static_assert(kMaxNameLength == 12, "the footer below spells the name limit out");
  input_cmd->footer(
      "Column names: options name columns as the file does. RVAR needs element names\n"
      "of the results, so each explanatory variable's name is mapped by one rule:\n"
      "  1. every character other than an ASCII letter, digit, _ or @ becomes _\n"
      "     (a UTF-8 character counts once);\n"
      "  2. the name is cut to 12 characters;\n"
      "  3. going through the variables in order, a variable's names (its own and,\n"
      "     when categorical, the dummy names of levels 2..k: the name cut to leave\n"
      "     room for the level's digits, then the digits) must differ, without regard\n"
      "     to case, from every name of the variables before it, and its dummy names\n"
      "     from each other; if not, the name takes the first of the suffixes _2, _3,\n"
      "     ... that clears the clash, cut further to stay within 12 characters.\n"
      "Each changed name is printed; header ONAM keeps the names as the file has them.\n"
      "A column without a name (row names or an index) is left out.\n"
      "\n"
      "Missing values: an empty field, NA, N/A, #N/A, NaN (in any case) or \".\".\n"
      "A row with one in a column used is refused unless --drop-missing is given.");
  input_cmd->callback([&] {
    // The command line has the negative flag and the options struct the positive field, so the
    // value is turned round here.
    input.constant = !no_constant;
    // Without --delimiter the separator keeps its initial value. The validator has already refused
    // names that give no separator, so the fallback to a comma is not expected to be used.
    if (!delimiter_name.empty()) input.separator = SeparatorFromName(delimiter_name).value_or(',');
    // With a comma in both roles, 3,14 would fall apart into the fields 3 and 14. This depends on
    // two options, so it is tested after both are read. The exception is thrown inside app.parse
    // and reaches the ParseError clause below, which makes it a usage error.
    if (input.decimal_comma && input.separator == ',') {
      throw CLI::ValidationError("--decimal-comma",
                                 "cannot be used with comma-separated fields; give "
                                 "--delimiter semicolon or tab");
    }
    run = [&] { return RunRegressionInput(input, out, err); };
  });

  DiffOptions diff;
  auto* diff_cmd = app.add_subcommand(
      "diff",
      "Compare two HAR files: header lists, types, dimensions, labels and values.\n"
      "Exit status 0 when equal, 1 when not, 2 on an error");
  diff_cmd->add_option("A", diff.file_a, "First HAR file")->required()->type_name("");
  diff_cmd->add_option("B", diff.file_b, "Second HAR file")->required()->type_name("");
  // By the rule in the help text, a tolerance of 0.01 lets 100 and 101 agree, since 1 <= 1.01, but
  // not 100 and 102, since 2 > 1.02. Taking the larger magnitude makes the result independent of
  // the order of the files.
  diff_cmd
      ->add_option("--rel", diff.rel,
                   "Relative tolerance for real values: a and b agree when "
                   "|a-b| <= TOL*max(|a|,|b|) (default 0: exactly)")
      ->check(CLI::NonNegativeNumber)
      ->type_name("TOL");
  diff_cmd->add_flag("--all", diff.all_headers,
                     "Compare the creation and history headers (XXCD, XXCR, XXCP, XXHS) too");
  AddOutputOption(*diff_cmd, diff.output);
  // No field is derived from several options here, so the callback only stores the call. Its
  // status goes to the caller as it is, which lets diff use 1 for files that differ.
  diff_cmd->callback([&] { run = [&] { return RunDiff(diff, out, err); }; });

  CheckOptions check;
  auto* check_cmd = app.add_subcommand(
      "check",
      "Read every header of a HAR file and report what was found; exit status 1 on any "
      "problem");
  check_cmd->add_option("FILE", check.file, "HAR file")->required()->type_name("");
  AddOutputOption(*check_cmd, check.output);
  check_cmd->callback([&] { run = [&] { return RunCheck(check, out, err); }; });

  CoefficientsOptions coefficients;
  bool coefficients_json = false;
  bool coefficients_csv = false;
  auto* coefficients_cmd = app.add_subcommand(
      "coefficients",
      "Print the coefficient table of an Olsfit results file: estimate, standard error, t "
      "value, two-sided p value and confidence interval of every parameter, and a line on the "
      "fit (n, residual SE, R-squared, adjusted R-squared, F with its p value)");
  coefficients_cmd->add_option("RESULTS", coefficients.file, "Results file written by Olsfit")
      ->required()
      ->type_name("");
  coefficients_cmd
      ->add_option("--level", coefficients.level,
                   "Confidence level of the intervals, strictly between 0 and 1 (default "
                   "0.95): estimate -/+ q * std. error, q the Student t quantile of "
                   "(1 + LEVEL)/2 with the fit's residual degrees of freedom")
      ->check(CLI::Validator(
          [](const std::string& text) -> std::string {
            double level = 0.0;
            // The range test is written as a negation so that NaN, which fails every comparison,
            // is refused along with 0, 1 and a percentage such as 95.
            if (!CLI::detail::lexical_cast(text, level) || !(level > 0.0 && level < 1.0)) {
              return "the level must be a number strictly between 0 and 1, such as 0.9";
            }
            return "";
          },
          "", ""))
      ->type_name("LEVEL");
  auto* coefficients_json_flag = coefficients_cmd->add_flag(
      "--json", coefficients_json,
      "Print JSON: {\"file\", \"level\", \"coefficients\": [objects with the CSV's keys], "
      "\"fit\": {\"n\", \"parameters\", \"residual_se\", \"r_squared\", \"adj_r_squared\", "
      "\"f\", \"f_df1\", \"f_df2\", \"f_p_value\", \"level\", \"critical_value\", "
      "\"condition\"}}, null where a figure is undefined");
  coefficients_cmd
      ->add_flag("--csv", coefficients_csv,
                 "Print CSV with the header row "
                 "term,estimate,std_error,t_value,p_value,conf_low,conf_high,status; a figure "
                 "that is undefined is left empty")
      ->excludes(coefficients_json_flag);
  AddOutputOption(*coefficients_cmd, coefficients.output);
  coefficients_cmd->footer(
      "Rows, in the order of Olsfit's report: (Intercept) when the model has a constant, then "
      "each explanatory variable; a categorical variable gives one row per level 2..k, named "
      "\"variable = level\" (level 1 is the base and has no row), with the level's original "
      "value where the file holds its coding (headers L001, L002, ...). Variables keep their "
      "original column names where the file holds them (header ONAM).\n"
      "Status of a row: estimated; not_estimated (standard error 0 in a fit with residual "
      "variance: a level that never occurs, or a direction the fit dropped as dependent on the "
      "others; only the estimate is given); no_residual_df (no degrees of freedom left: only "
      "the estimate); exact_fit (residual variance 0: standard error 0, no t value, p value or "
      "interval).\n"
      "CSV and JSON give the single-precision values of the file in full (they read back "
      "exactly) and computed values as doubles; the text rounds to 6 significant digits. p "
      "values use the same Student t function as Olsfit's report.\n");
  coefficients_cmd->callback([&] {
    // As for show, --json and --csv exclude each other, and text is what remains when neither is
    // given.
    coefficients.format = coefficients_json  ? OutputFormat::kJson
                          : coefficients_csv ? OutputFormat::kCsv
                                             : OutputFormat::kText;
    run = [&] { return RunCoefficients(coefficients, out, err); };
  });

  PlotOptions plot;
  // The initial value is what the callback sees when --what is not given.
  std::string plot_what = "diagnostics";
  auto* plot_cmd = app.add_subcommand(
      "plot",
      "Draw an Olsfit results file as SVG: the residual diagnostics (residuals vs fitted, "
      "normal Q-Q, scale-location, histogram) and the estimates with their 95% confidence "
      "intervals");
  plot_cmd->add_option("RESULTS", plot.file, "Results file written by Olsfit")
      ->required()
      ->type_name("");
  plot_cmd
      ->add_option("-o,--output", plot.output,
                   "SVG file to write (default: RESULTS with the extension .svg). With --what "
                   "all, two files: FILE without .svg, then -diagnostics.svg and -estimates.svg")
      ->type_name("FILE");
  // IsMember limits the value to these three words, so the callback can treat whatever is neither
  // "estimates" nor "all" as diagnostics. A new word needs a branch there as well, or it would
  // draw the diagnostics.
  plot_cmd
      ->add_option("--what", plot_what,
                   "diagnostics (default): one page of four panels on the residuals; estimates: "
                   "one page of every term with its interval; all: both pages, in two files")
      ->check(CLI::IsMember({"diagnostics", "estimates", "all"}))
      ->type_name("PAGES");
  plot_cmd->footer(
      "Diagnostics: a standardised residual is the residual over the residual SE, as in "
      "Olsfit's report (the file holds no leverages); the three largest in magnitude are "
      "labelled with their observation numbers. Red lines are a local linear trend: at each "
      "place a line fitted to the nearest two thirds of the points with tricube weights, then "
      "three robustness passes that weigh outliers down. An exact fit has no standardised "
      "residuals; its panels say so. Beyond 20,000 observations the points are drawn as a "
      "density of small cells, darker holding more, so that no page grows past a megabyte.\n"
      "Estimates: the terms, names, intervals and statuses of `har coefficients`; a hollow "
      "point has no interval (not estimated, an exact fit, no residual df). Each variable has "
      "its own scale with a dashed line at 0: estimates are in units of the explained "
      "variable per unit of each variable.\n"
      "Pages are 800 units wide (the diagnostics 800 x 1000), sans-serif on white, and print "
      "on A4. A PNG: rsvg-convert -o plot.png plot.svg\n"
      "A file that is not an Olsfit results file is refused, naming the header it lacks "
      "(PRED is needed for the diagnostics); nothing is written then.");
  plot_cmd->callback([&] {
    plot.pages = plot_what == "estimates" ? PlotPages::kEstimates
                 : plot_what == "all"     ? PlotPages::kAll
                                          : PlotPages::kDiagnostics;
    run = [&] { return RunPlot(plot, out, err); };
  });

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  // For "har list a.har" the vector handed over is {"a.har", "list"}. The help and version
  // requests are themselves subclasses of ParseError, so their clauses must stand before the
  // general one, or asking for help would be reported as an error.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp& e) {
    // Here app.exit prints the help text to out and returns 0; its result is mapped to the tool's
    // own statuses.
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err) == 0 ? kExitOk : kExitUsage;
  } catch (const CLI::ParseError& e) {
    // The message is written by hand instead of through app.exit, whose codes for errors start at
    // 100 and would not fit the tool's statuses.
    err << "har: " << e.what() << '\n' << "Run with --help for more information.\n";
    return kExitUsage;
  }
  // Calling an empty std::function would throw, so this guards the call even though
  // require_subcommand already refuses a line without a command.
  if (!run) {
    err << "har: no command given\n"
        << "Run with --help for more information.\n";
    return kExitUsage;
  }
  // The call stands outside the try block, so an exception thrown by a command is not taken for a
  // usage error.
  return run();
}

}  // namespace olsfit::hartool
