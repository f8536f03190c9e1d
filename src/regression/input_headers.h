// File: regression/input_headers.h
//
// The readers of a regression job's input headers (regression/job_contract.h
// lists them with their shapes). Each reader fetches one header from the
// file, checks its type, shape and values, announces it on the console and
// hands its data on; every failed check ends the run through FatalError
// (regression/olsfit_run.h) with a message naming the header.
//
// Real values must be finite numbers: the HAR reader turns a value that is
// not (a missing value, typically) into a mark it counts, and such a header is
// refused right after its console line, before its length, size or integer
// checks, so no mark can enter the fit as if it were data.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "har/har_data.h"
#include "numeric/matrices.h"
#include "regression/job_contract.h"

namespace olsfit {

// A real header read for the run. The record lives as long as this object;
// values views its elements in the header's own order (dimension 1 fastest),
// so element (i, j) of a matrix is values[(j - 1) * rows + (i - 1)].
struct RealHeader {
  PHeadRec head;
  std::span<const float> values;
  int32_t rows = 0;  // size of dimension 1 (the length of a vector)
  int32_t cols = 1;  // size of dimension 2; 1 for a vector

  // Element i (1-based) of a vector that passed the integer check.
  int32_t IntegerAt(int32_t i) const;
};

// Reads a real vector (exactly one dimension). A bound <= 0 is not checked.
// With require_integers every element must be a whole number within the
// signed 32-bit range.
RealHeader ReadRealVector(std::ostream& out, const std::string& file_name, std::string_view name,
                          int32_t min_len, int32_t max_len, bool require_integers);

// Reads a real matrix of at most two dimensions (a one-dimensional header is
// a matrix of one column) that must be exactly rows × cols.
RealHeader ReadRealMatrix(std::ostream& out, const std::string& file_name, std::string_view name,
                          int32_t rows, int32_t cols);

// Reads a string header into slots 1..n of list, which must hold slots
// 1..max_len at least. A bound <= 0 is not checked.
void ReadStringVector(std::ostream& out, const std::string& file_name, std::string_view name,
                      int32_t min_len, int32_t max_len, TStrVector& list);

// Returns only when data holds no header of that name (one of
// kResultHeaders); otherwise writes three lines explaining that the name is
// kept for the results and ends the run with "Illegal header \"" + name +
// "\" on input file.".
void CheckReservedHeader(std::ostream& out, const THarData& data, std::string_view name);

}  // namespace olsfit
