// `har plot`: the diagnostics and estimates of an Olsfit results file as SVG.
#include "tools/har/plot_command.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "tools/har/fit_results.h"
#include "tools/har/plot_pages.h"
#include "tools/har/text_format.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

constexpr double kConfidenceLevel = 0.95;

// The path without a final ".svg" (in any case).
std::string WithoutSvgExtension(const std::string& path) {
  constexpr std::string_view kSvg = ".svg";
  // The strict comparison keeps a path that is just ".svg" whole, so the stem is never empty for
  // it. "fit.SVG" gives "fit".
  if (path.size() > kSvg.size() && AsciiLower(path.substr(path.size() - kSvg.size())) == kSvg) {
    return path.substr(0, path.size() - kSvg.size());
  }
  return path;
}

// Compares the files themselves, not their spelling, so a relative path or a link to the same file
// is recognised. The error code form does not throw: an output that does not exist yet simply
// counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

}  // namespace

std::vector<std::string> PlotOutputPaths(const PlotOptions& options) {
  std::string base = options.output;
  if (base.empty()) {
    // The default lands beside the results file: "out/fit.har" gives "out/fit.svg".
    base = std::filesystem::path(options.file).replace_extension(".svg").string();
  }
  switch (options.pages) {
    case PlotPages::kDiagnostics:
    case PlotPages::kEstimates:
      return {base};
    case PlotPages::kAll:
      break;
  }
  // "fit.svg" and "fit" both give "fit-diagnostics.svg" and "fit-estimates.svg".
  const std::string stem = WithoutSvgExtension(base);
  return {stem + "-diagnostics.svg", stem + "-estimates.svg"};
}

int RunPlot(const PlotOptions& options, std::ostream& out, std::ostream& err) {
  const bool diagnostics = options.pages != PlotPages::kEstimates;
  const bool estimates = options.pages != PlotPages::kDiagnostics;
  const std::vector<std::string> paths = PlotOutputPaths(options);
  // Checked before anything is read or opened. Even the default name can meet this case, when the
  // results file itself ends in ".svg".
  for (const std::string& path : paths) {
    if (SameFile(path, options.file)) {
      return ReportError(err, "the plot would replace the results file " + options.file +
                                  "; name another output with -o");
    }
  }

  std::string msg;
  FitResults results;
  FitContents contents;
  // DiagnosticsPage needs the observations; for the estimates alone PRED is neither required nor
  // held.
  contents.observations = diagnostics;
  if (!ReadFitResults(options.file, kConfidenceLevel, contents, results, msg)) {
    return ReportError(err, msg);
  }
  const std::string file_name = std::filesystem::path(options.file).filename().string();
  // Pages are added in the order PlotOutputPaths names them, diagnostics first, because pages,
  // paths and targets are matched by index below.
  std::vector<std::string> pages;
  if (diagnostics) pages.push_back(DiagnosticsPage(results, file_name));
  if (estimates) pages.push_back(EstimatesPage(results, file_name));

  // Every file is opened before any is written, so that one that cannot be
  // created leaves the others untouched too.
  std::vector<std::unique_ptr<OutputTarget>> targets;
  for (const std::string& path : paths) {
    targets.push_back(std::make_unique<OutputTarget>(path, out));
    if (!targets.back()->Open(msg)) return ReportError(err, msg);
  }
  for (size_t i = 0; i < targets.size(); ++i) targets[i]->stream() << pages[i];
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!targets[i]->Commit(msg)) return ReportError(err, msg);
    // Reported after the commit, so a file is named only once it has been put in place.
    out << "Wrote " << paths[i] << '\n';
  }
  return kExitOk;
}

}  // namespace olsfit::hartool
