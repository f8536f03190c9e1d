// File: regression/jobs.h
//
// The regression jobs of the end-to-end tests. Their reference reports in
// expected/ were computed exactly by expected/reference_fit.py from the same
// data.
#pragma once

#include <string>

#include "regression/job_file.h"

namespace olsfit::test {

// Two real variables with a constant term.
Job TwoRealsJob();
// A categorical variable "region" of three levels, then a real "income".
Job RegionJob();
// Two real variables, no constant term.
Job NoConstantJob();
// Ten design columns: hours, sector (nine levels), tenure.
Job ManyColumnsJob();
// One real variable, 1999 observations (the last report with its table).
Job Obs1999Job();
// One real variable, 2000 observations (the report without its table).
Job Obs2000Job();

// The expected console transcript of a completed run of the job from
// "in.har" to output, with listing the lines of the variable listing.
std::string CompletedTranscript(const Job& job, const std::string& listing,
                                const std::string& output = "out.har");
// The lines the run writes up to and including "RVAR vector is length n".
std::string InputLines(const Job& job);
// The lines of CTRL: its length, NObs, NRHSVar, the constant term line and
// "Finished checking values of CTRL vector.".
std::string ControlLines(const Job& job);

}  // namespace olsfit::test
