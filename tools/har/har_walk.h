// File: tools/har/har_walk.h
//
// Reading a HAR file header by header in file order, through the library's
// reading steps, so that a command sees every header where the file holds it
// (reserved headers included) and decides itself what to keep. A whole-file
// read instead files the reserved headers apart and brings "XX" headers
// forward.
#pragma once

#include <functional>
#include <string>

#include "har/har_data.h"

namespace olsfit::hartool {

struct HarWalkEvents {
  // The file was opened; lahey tells its record layout.
  std::function<void(bool lahey)> opened;
  // A header read with its data. The callee may take it over (move from
  // head); otherwise it is released after the call.
  std::function<void(PHeadRec& head)> header;
  // A real array the memory check refuses: described, its data not read.
  // reason is the library's memory message.
  std::function<void(const THeadRecz& head, const std::string& reason)> skipped;
};

// Reads the file header by header. keep_headers tells whether the callee keeps the headers it is
// handed, so that the memory they hold is priced into the headers that follow. False with the
// library's message when the file cannot be opened or a header cannot be read; the headers before
// it have been handed over.
[[nodiscard]] bool WalkHarFile(const std::string& path, bool keep_headers,
                               const HarWalkEvents& events, std::string& msg);

}  // namespace olsfit::hartool
