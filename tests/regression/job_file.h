// File: regression/job_file.h
//
// Input files of regression jobs built byte by byte from the HAR layout
// (not through the library's writer): the records of single headers, the
// five headers of a job, and whole files in either record layout.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/record_builder.h"

namespace olsfit::test {

// The records of one header, name record first.
struct HeaderRecords {
  std::string name;
  std::vector<Bytes> records;
};

// An "RL" real array in FULL form, of the given sizes in file order, the
// values dimension 1 fastest in one block.
HeaderRecords RealHeader(std::string_view name, const std::vector<int32_t>& sizes,
                         const std::vector<float>& values);
// The same array in SPSE form: only the nonzero values, with their
// positions.
HeaderRecords SparseRealHeader(std::string_view name, const std::vector<int32_t>& sizes,
                               const std::vector<float>& values);
// A "2R" matrix of rows × cols, row index fastest.
HeaderRecords RealMatrix2R(std::string_view name, int32_t rows, int32_t cols,
                           const std::vector<float>& values);
// A "2I" matrix of rows × cols, row index fastest.
HeaderRecords IntHeader(std::string_view name, int32_t rows, int32_t cols,
                        const std::vector<int32_t>& values);
// A "1C" list of strings of the given width.
HeaderRecords StringHeader(std::string_view name, const std::vector<std::string>& strings,
                           int32_t width = 12);

// A regression job: CTRL = (nobs, nvar, constant), VSIZ, RHS (nobs × nvar,
// observations fastest), RVAR and LHS.
struct Job {
  int32_t nobs = 0;
  int32_t nvar = 0;
  int32_t constant = 1;
  std::vector<float> vsiz;
  std::vector<float> rhs;
  std::vector<std::string> names;
  std::vector<float> lhs;
};

// The five headers of the job, in the order CTRL, VSIZ, RHS, RVAR, LHS.
std::vector<HeaderRecords> JobHeaders(const Job& job);

// Replaces the header of the same name, or appends the header.
void Put(std::vector<HeaderRecords>& headers, HeaderRecords header);
// Removes the header of that name.
void Remove(std::vector<HeaderRecords>& headers, std::string_view name);

// The whole file.
Bytes HarFileBytes(const std::vector<HeaderRecords>& headers, Layout layout = Layout::kFujitsu);

}  // namespace olsfit::test
