// File: regression/job_contract.h
//
// What a regression job's input file holds and what its results are called.
// Olsfit reads the job and writes the results; the har tool writes such input
// files from CSV tables and reads such results. Both take every name and
// limit from here, so the two cannot drift apart. Header-only: the tool
// includes it without linking the program.
//
// The job is five headers of the input file:
//   CTRL  real vector of 3 whole numbers: observations, explanatory
//         variables, constant term (1 with, 0 without)
//   VSIZ  real vector of one whole number per explanatory variable: 0 for a
//         real variable, k >= 2 for a categorical one coded 1..k
//   RHS   real matrix, observations × variables (observations fastest)
//   RVAR  strings, the explanatory variables' names, one per variable
//   LHS   real vector, the explained variable, one value per observation
// The results are seven headers appended after the input's, in the order of
// kResultHeaders; an input that already holds one of them is refused (NCOL
// only by the writer, when it finds the name twice).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "har/har_data.h"

namespace olsfit {

// The input headers.
inline constexpr std::string_view kControlHeader = "CTRL";
inline constexpr std::string_view kVariableKindsHeader = "VSIZ";
inline constexpr std::string_view kExplanatoryHeader = "RHS";
inline constexpr std::string_view kVariableNamesHeader = "RVAR";
inline constexpr std::string_view kExplainedHeader = "LHS";

// The result headers.
inline constexpr std::string_view kPredictionsHeader = "PRED";  // observed, fitted, residual
inline constexpr std::string_view kEstimatesHeader = "BETA";    // by variable and level
inline constexpr std::string_view kCovarianceHeader = "COVM";   // of the design columns
inline constexpr std::string_view kConstantHeader = "CNST";     // the constant term's estimates
inline constexpr std::string_view kSummaryHeader = "SMRY";      // the summary values
inline constexpr std::string_view kSummaryTextHeader = "SUMD";  // their descriptions
inline constexpr std::string_view kColumnsHeader = "NCOL";      // size of BETA's level dimension
inline constexpr std::array<std::string_view, 7> kResultHeaders = {
    kPredictionsHeader, kEstimatesHeader,   kCovarianceHeader, kConstantHeader,
    kSummaryHeader,     kSummaryTextHeader, kColumnsHeader};

// Set names of the results' labels, which an input file may share so that
// inputs and results line up when shown side by side: the observations
// (elements "Obs1", "Obs2", ...), the explanatory variables (elements from
// RVAR) and the design columns (variables and dummies).
inline constexpr std::string_view kObservationSet = "OBS";
inline constexpr std::string_view kObservationElementPrefix = "Obs";
inline constexpr std::string_view kVariableSet = "RHSVAR";
inline constexpr std::string_view kDesignColumnSet = "RHSVARA";

// Longest name the results keep for a variable or a dummy column: they
// become element names of the labels, which hold no more.
inline constexpr std::size_t kMaxNameLength = kMaxSetName;

// Most observations a job can have: CTRL holds its counts as singles, which
// hold every whole number up to 2^24 exactly.
inline constexpr std::int64_t kMaxObservations = std::int64_t{1} << 24;

// Name of the dummy column of level L of a categorical variable: the first
// kMaxNameLength - len(d) characters of the name followed by d, the decimal
// text of |L|; never longer than kMaxNameLength ("region", 3 -> "region3").
inline std::string DummyName(std::string_view name, std::int32_t level) {
  const std::string digits = std::to_string(level < 0 ? -std::int64_t{level} : std::int64_t{level});
  const std::size_t keep = digits.size() < kMaxNameLength ? kMaxNameLength - digits.size() : 0;
  std::string dummy(name.substr(0, keep));
  dummy.append(digits);
  return dummy;
}

}  // namespace olsfit
