#include "regression/input_headers.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "har/har_reader.h"
#include "regression/olsfit_run.h"

namespace olsfit {

namespace {

std::string Quoted(std::string_view name) {
  std::string text = "\"";
  text.append(name).append("\"");
  return text;
}

// The header name right-aligned in 4, as the console lines show it.
std::string Announced(std::string_view name) {
  std::string text;
  if (name.size() < 4) text.assign(4 - name.size(), ' ');
  text.append(name);
  return text;
}

// Fetches the first header of that name; a reader failure or a missing
// header ends the run.
PHeadRec FetchHeader(const std::string& file_name, std::string_view name) {
  PHeadRec head;
  std::string msg;
  if (!ReadHeaderFromHarFile(file_name, name, false, head, msg)) {
    FatalError(msg);
  }
  if (!head) {
    FatalError("Cannot locate header " + Quoted(name) + " on input file: " + file_name);
  }
  return head;
}

PHeadRec FetchRealHeader(const std::string& file_name, std::string_view name) {
  PHeadRec head = FetchHeader(file_name, name);
  if (!IsRealArrayHeader(head.get())) {
    FatalError("header " + Quoted(name) + " is not of real type");
  }
  return head;
}

// Values the reader had to replace were not numbers in the file (missing
// values, typically); as data they would enter the fit as the mark itself.
void RefuseNonFiniteValues(const THeadRecz& head, std::string_view name) {
  const int64_t bad = head.HeadMat.NBadValues;
  if (bad <= 0) return;
  FatalError(
      "header " + Quoted(name) + " holds " + std::to_string(bad) +
      (bad == 1 ? " value that is not a finite number" : " values that are not finite numbers") +
      " (a missing value?): every value must be a number");
}

// Sizes of dimensions 1 to the last whose size is not 1 (at least NDim of
// them): a labelling may describe fewer dimensions than the sizes hold.
std::string SizesText(const THeadRecz& head) {
  int last = std::max(head.NDim, 1);
  for (int k = 7; k > last; --k) {
    if (head.Dims[8 - k] != 1) {
      last = k;
      break;
    }
  }
  std::string text;
  for (int k = 1; k <= std::min(last, 7); ++k) {
    if (k > 1) text += '*';
    text += std::to_string(head.Dims[8 - k]);
  }
  return text;
}

// Whether every dimension after the first `kept` has size 1: the whole
// array, not only the dimensions its labelling names, must be the shape the
// run expects, or values beyond it would be allocated and then ignored.
bool OnlyTrailingOnes(const THeadRecz& head, int kept) {
  for (int k = kept + 1; k <= 7; ++k) {
    if (head.Dims[8 - k] != 1) return false;
  }
  return true;
}

RealHeader ViewOf(PHeadRec head, int32_t rows, int32_t cols) {
  RealHeader header;
  header.rows = rows;
  header.cols = cols;
  header.values = head->HeadMat.Values();
  header.head = std::move(head);
  return header;
}

}  // namespace

int32_t RealHeader::IntegerAt(int32_t i) const {
  return static_cast<int32_t>(std::nearbyint(values[static_cast<size_t>(i - 1)]));
}

RealHeader ReadRealVector(std::ostream& out, const std::string& file_name, std::string_view name,
                          int32_t min_len, int32_t max_len, bool require_integers) {
  PHeadRec head = FetchRealHeader(file_name, name);
  if (head->NDim != 1) {
    FatalError("header " + Quoted(name) + " is not a vector, dimensions are " + head->DimSizeDesc);
  }
  if (!OnlyTrailingOnes(*head, 1)) {
    FatalError("header " + Quoted(name) + " is not a vector, dimensions are " + SizesText(*head));
  }
  const int32_t n = head->Dims[7];
  out << Announced(name) << " vector is length " << n << '\n';
  RefuseNonFiniteValues(*head, name);
  if (min_len > 0 && n < min_len) {
    FatalError(std::string(name) + " vector too short, must be at least " +
               std::to_string(min_len) + " elements");
  }
  if (max_len > 0 && n > max_len) {
    FatalError(std::string(name) + " vector too long, must be no more than " +
               std::to_string(max_len) + " elements");
  }
  RealHeader header = ViewOf(std::move(head), n, 1);
  if (require_integers) {
    for (int32_t i = 1; i <= n; ++i) {
      const double v = header.values[static_cast<size_t>(i - 1)];
      const auto fail = [&](std::string_view what) {
        FatalError("Element " + std::to_string(i) + " of vector at " + std::string(name) +
                   std::string(what));
      };
      if (std::nearbyint(v) != v) fail(" is not an integer");
      // Checked before any conversion: a single holds whole numbers far
      // beyond what a count can be.
      if (v < -2147483648.0 || v > 2147483647.0) fail(" is outside the 32-bit integer range");
    }
  }
  return header;
}

RealHeader ReadRealMatrix(std::ostream& out, const std::string& file_name, std::string_view name,
                          int32_t rows, int32_t cols) {
  PHeadRec head = FetchRealHeader(file_name, name);
  if (head->NDim > 2) {
    FatalError("header " + Quoted(name) + " is not a matrix, dimensions are " + head->DimSizeDesc);
  }
  if (!OnlyTrailingOnes(*head, 2)) {
    FatalError("header " + Quoted(name) + " is not a matrix, dimensions are " + SizesText(*head));
  }
  const int32_t r = head->Dims[7];
  const int32_t c = head->Dims[6];
  out << Announced(name) << " matrix has dimensions " << r << " rows, " << c << " columns\n";
  RefuseNonFiniteValues(*head, name);
  if (r != rows || c != cols) {
    out << "Expected dimensions " << rows << " rows, " << cols << " columns\n";
    FatalError("Unexpected size for RHS data matrix");
  }
  return ViewOf(std::move(head), r, c);
}

void ReadStringVector(std::ostream& out, const std::string& file_name, std::string_view name,
                      int32_t min_len, int32_t max_len, TStrVector& list) {
  PHeadRec head = FetchHeader(file_name, name);
  if (!Is1CHeader(head.get())) {
    FatalError("header " + Quoted(name) + " is not of string type");
  }
  const int32_t n = head->NStrings;
  out << Announced(name) << " vector is length " << n << '\n';
  if (min_len > 0 && n < min_len) {
    FatalError(std::string(name) + " vector too short, must be at least " +
               std::to_string(min_len) + " strings");
  }
  if (max_len > 0 && n > max_len) {
    FatalError(std::string(name) + " vector too long, must be no more than " +
               std::to_string(max_len) + " strings");
  }
  if (n <= 0 || !head->StringRec) return;
  const TStrVec& strings = *head->StringRec;
  for (int32_t i = 1; i <= n; ++i) {
    list[static_cast<size_t>(i)] = strings[static_cast<size_t>(i)];
  }
}

void CheckReservedHeader(std::ostream& out, const THarData& data, std::string_view name) {
  if (FindHeader(&data, name) == 0) return;
  out << "Input data file contained a header " << Quoted(name) << ".\n"
      << "This is not allowed since the header " << Quoted(name) << '\n'
      << "  must be used to store regression results\n";
  FatalError("Illegal header " + Quoted(name) + " on input file.");
}

}  // namespace olsfit
