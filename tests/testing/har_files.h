// File: testing/har_files.h
//
// Reading back what a test wrote: whole HAR files through the library's
// reader, their headers by name and their string lists and real values as
// plain vectors.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "har/har_data.h"

namespace olsfit::test {

// Reads the whole file as the programs do, expecting success; a failure is
// reported with the reader's message. Message, when given, receives that
// message (empty on success).
PHarData ReadHarBack(const std::string& path, bool ignore_bad_headers = false,
                     std::string* message = nullptr);

// The header of Data named Name, expecting it to be there (the first header
// stands in when it is not, so a test goes on to report what else differs).
const THeadRecz& HeaderNamed(const THarData& data, std::string_view name);

// Strings 1..N of a string list, all of them when N < 0; none for no list.
std::vector<std::string> StringsOf(const PStrVec& list, std::int32_t n = -1);

// The values of a real header in its own order (dimension 1 fastest).
std::vector<float> ValuesOf(const THeadRecz& head);

}  // namespace olsfit::test
