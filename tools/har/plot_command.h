// File: tools/har/plot_command.h
//
// `har plot RESULTS.har [-o FILE.svg] [--what diagnostics|estimates|all]`:
// the pages of tools/har/plot_pages.h drawn from an Olsfit results file, as
// SVG files. The file is read and checked as `har coefficients` reads it
// (tools/har/fit_results.h), PRED being required too for the diagnostics;
// a file that is not a results file is refused with the first header it
// lacks. Each page is drawn in full before any file is touched, and each
// file is replaced as a whole (tools/har/tool_output.h), so a refusal
// leaves every output as it was.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace olsfit::hartool {

enum class PlotPages { kDiagnostics, kEstimates, kAll };

struct PlotOptions {
  std::string file;
  // Empty: the results file's name with the extension .svg.
  std::string output;
  PlotPages pages = PlotPages::kDiagnostics;
};

// The files a run writes, in page order (diagnostics, then estimates). One
// page goes to the output name itself; both go to the output name without
// its ".svg" followed by "-diagnostics.svg" and "-estimates.svg".
std::vector<std::string> PlotOutputPaths(const PlotOptions& options);

int RunPlot(const PlotOptions& options, std::ostream& out, std::ostream& err);

}  // namespace olsfit::hartool
