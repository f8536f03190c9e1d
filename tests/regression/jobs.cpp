#include "regression/jobs.h"

#include <vector>

namespace olsfit::test {

Job TwoRealsJob() {
  Job job;
  job.nobs = 8;
  job.nvar = 2;
  job.vsiz = {0, 0};
  job.rhs = {1, 2, 3, 4, 5, 6, 7, 8,  2, 1, 4, 3, 6, 5, 8, 7};
  job.names = {"income", "size"};
  job.lhs = {3, 4, 8, 9, 14, 13, 19, 18.5f};
  return job;
}

Job RegionJob() {
  Job job;
  job.nobs = 9;
  job.nvar = 2;
  job.vsiz = {3, 0};
  job.rhs = {1, 2, 3, 2, 1, 3, 2, 3, 1,  10, 12, 15, 11, 9, 16, 13, 14, 8};
  job.names = {"region", "income"};
  job.lhs = {21, 30, 36, 27, 19.5f, 38.5f, 31, 35, 17};
  return job;
}

Job NoConstantJob() {
  Job job;
  job.nobs = 6;
  job.nvar = 2;
  job.constant = 0;
  job.vsiz = {0, 0};
  job.rhs = {1, 2, 3, 4, 5, 6,  1, 0, 1, 0, 1, 1};
  job.names = {"x", "z"};
  job.lhs = {2.5f, 4, 7.5f, 8, 12, 14.5f};
  return job;
}

Job ManyColumnsJob() {
  Job job;
  job.nobs = 20;
  job.nvar = 3;
  job.vsiz = {0, 9, 0};
  job.rhs = {38, 40, 35, 42, 37, 45, 39, 41, 36, 44, 38, 40, 43, 37, 39, 41, 42, 36, 40, 38,
             1,  2,  3,  4,  5,  6,  7,  8,  9,  1,  2,  3,  4,  5,  6,  7,  8,  9,  2,  5,
             3,  7,  2,  9,  4,  12, 6,  1,  8,  5,  10, 3,  7,  2,  11, 4,  6,  9,  1,  8};
  job.names = {"hours", "sector", "tenure"};
  job.lhs = {410, 472, 395, 520, 431, 588, 463, 449, 498, 437,
             506.5f, 418, 533, 427, 605.5f, 471, 511, 531, 450, 464};
  return job;
}

Job Obs1999Job() {
  Job job;
  job.nobs = 1999;
  job.nvar = 1;
  job.vsiz = {0};
  for (int x = -999; x <= 999; ++x) {
    const int e = x == 0 ? -16 : ((x < 0 ? -x : x) % 2 == 1 ? 8 : -8);
    job.rhs.push_back(static_cast<float>(x));
    job.lhs.push_back(2.6875f + 0.375f * static_cast<float>(x) + static_cast<float>(e));
  }
  job.names = {"x"};
  return job;
}

Job Obs2000Job() {
  Job job;
  job.nobs = 2000;
  job.nvar = 1;
  job.vsiz = {0};
  const int pattern[] = {8, -8, -8, 8};
  for (int x = 1; x <= 2000; ++x) {
    job.rhs.push_back(static_cast<float>(x));
    job.lhs.push_back(2.6875f + 0.375f * static_cast<float>(x) +
                      static_cast<float>(pattern[(x - 1) % 4]));
  }
  job.names = {"x"};
  return job;
}

std::string ControlLines(const Job& job) {
  return "CTRL vector is length 3\n"
         "NObs=" + std::to_string(job.nobs) + "\n" +
         "NRHSVar=" + std::to_string(job.nvar) + "\n" +
         (job.constant == 1 ? "Regression will include a constant term.\n"
                            : "Regression will NOT include a constant term.\n") +
         "Finished checking values of CTRL vector.\n";
}

std::string InputLines(const Job& job) {
  return ControlLines(job) + "VSIZ vector is length " + std::to_string(job.nvar) + "\n" +
         " RHS matrix has dimensions " + std::to_string(job.nobs) + " rows, " +
         std::to_string(job.nvar) + " columns\n" +
         "RVAR vector is length " + std::to_string(job.nvar) + "\n";
}

std::string CompletedTranscript(const Job& job, const std::string& listing,
                                const std::string& output) {
  return InputLines(job) + listing + " LHS vector is length " + std::to_string(job.nobs) +
         "\n"
         "Model Initialized\n"
         "Starting regression..\n"
         "SVD least squares and special functions:\n"
         "this project's own numerical routines.\n"
         "Finished regression\n"
         "Text summary of regression results written to file Olsfit.out\n"
         "Regression performed OK\n"
         "Regression results written to HAR file " + output + "\n" +
         "Time taken = #.## seconds\n";
}

}  // namespace olsfit::test
