// File: tools/har/har_view.h
//
// How the har tool describes a header read by the library: its name without
// padding, its type as stored in the file, its dimensions with their set
// names and element labels, and its real values in file order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "har/har_data.h"

namespace olsfit::hartool {

// One dimension of a real array.
struct DimView {
  int32_t size = 0;
  std::string set;                    // set name; empty when unknown
  const TStrVec* elements = nullptr;  // element names in slots 1..size; nil when unknown
  int64_t stride = 1;  // distance of neighbouring indexes in Values(); saturates at the largest
                       // int64 for an array too large to be held

  // Element name of index i (1-based), or i in decimal when no name is known.
  std::string Label(int32_t i) const;
  bool HasElementNames() const { return elements != nullptr; }
};

// The name without its padding blanks.
std::string HeaderName(const THeadRecz& head);
// The type code as the file stores it ("RL", "2R", "re", ...).
std::string StoredType(const THeadRecz& head);
bool IsStringHeader(const THeadRecz& head);
bool IsIntHeader(const THeadRecz& head);
bool IsRealHeader(const THeadRecz& head);  // held as a real array ("RE" or "DE")

// Dimensions 1..n of a real array, n being the number of the last dimension
// whose size is not 1 or the header's labelled dimensions, whichever is more
// (0 for a single value).
std::vector<DimView> RealDims(const THeadRecz& head);
// The values in file order (dimension 1 fastest); empty when the array holds
// none.
std::span<const float> RealValues(const THeadRecz& head);

// Dimension text: for a real array each dimension as SET(size) or its size,
// joined by "*" ("1" for a single value); for an integer matrix rows*columns;
// for a string list "N length W".
std::string DimensionsText(const THeadRecz& head);

// True when the header's data matches its sizes (the strings, matrix or
// values it announces are all there) and its kind is one the tool shows;
// else false with a message naming the header.
[[nodiscard]] bool CheckHeaderShape(const THeadRecz& head, std::string& msg);

}  // namespace olsfit::hartool
