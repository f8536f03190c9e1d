// File: tools/har/cli.h
//
// The har tool's command line: the commands, their options and help texts,
// and the exit statuses (0 success, 1 an error, 2 a usage error; diff gives
// 1 for files that differ and 2 for any error).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace olsfit::hartool {

// Runs the tool on args (without the program name), writing to out and err.
// Returns the exit status. Operating-system faults the libraries raise as
// RuntimeFault pass through to the caller.
int RunHarTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// "har " + the version.
std::string HarToolVersion();

}  // namespace olsfit::hartool
