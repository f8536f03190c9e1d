// File: tools/har/plot_pages.h
//
// The two pages `har plot` draws from an Olsfit results file, each a whole
// SVG document 800 units wide with a white background and sans-serif type.
//
// Diagnostics (800 x 1000, four panels, as a regression is judged by eye):
//   residuals-vs-fitted  residuals against fitted values, a dashed line at 0
//                        and a trend line;
//   normal-qq            standardised residuals against normal quantiles at
//                        the plotting positions, with the line y = x;
//   scale-location       the square root of |standardised residual| against
//                        fitted values, with a trend line;
//   residual-histogram   the residuals' histogram as a density, with the
//                        normal density of mean 0 and the residual SE.
// A standardised residual is the residual over the residual SE sqrt(Vr), as
// Olsfit's report computes it (the file holds no leverages). The three with
// the largest magnitude are labelled with their observation numbers. Trend
// lines are LocalTrend (tricube-weighted local lines over the nearest two
// thirds of the points, with robustness passes). A fit without residual
// variance (an exact fit, or no degrees of freedom left) has no standardised
// residuals: their panels say so instead, and the histogram has no normal
// curve. Beyond kMostPointsDrawn points a panel draws their density.
//
// Estimates (800 wide, as tall as the terms need): every term of the
// coefficient table (tools/har/fit_results.h) in its order, named as there,
// with its estimate as a point and its confidence interval as a bar; the
// terms of one variable share a scale with a dashed line at 0, and each
// variable has its own, since estimates are in units of the explained
// variable per unit of each variable. A term without an interval (not
// estimated, an exact fit, no residual degrees of freedom) is a hollow point
// with a note in the figures' column.
#pragma once

#include <string>
#include <string_view>

#include "tools/har/fit_results.h"

namespace olsfit::hartool {

// file_name names the results file in the heading. The results must hold
// the observations (FitContents::observations).
std::string DiagnosticsPage(const FitResults& results, std::string_view file_name);

std::string EstimatesPage(const FitResults& results, std::string_view file_name);

// "spending ~ income + hhsize + region", ", without constant" added for a
// model without one; "y" stands for an explained variable the file does not
// name.
std::string ModelFormula(const FitResults& results);

// "household-out.har · n = 400 · 7 parameters · residual SE 1628 on 393 df
// · R² 0.951".
std::string FitSummaryLine(const FitResults& results, std::string_view file_name);

}  // namespace olsfit::hartool
