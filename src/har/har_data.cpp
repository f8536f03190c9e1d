/*
 * Creates, completes, checks and releases the in-memory records of HAR headers, taking what it
 * knows about each type code from the traits table of header_kind.h. CompleteHeaderRecord is the
 * central step: it normalizes the names, moves a real header to its labelled form through
 * TurnRLtoRE, then derives the element count and the size texts for the layout. ValidREDetails and
 * CheckSetSizes inspect a record without changing it. Dimensions sit back to front in seven slots,
 * so dimension d is slot 8 - d. Functions taking msg clear it on entry and return false with a
 * reason on failure.
 */
#include "har/har_data.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <new>
#include <string>

#include "har/header_kind.h"
#include "support/message.h"

namespace olsfit {
namespace {

// The row of a code as the type-code queries read it (first two characters).
const HeaderKindTraits& QueriedTraits(std::string_view code) {
  return Traits(KindOfTypeCode(code));
}

// A kind whose in_code_queries flag is off answers false here even when its value type matches;
// IsV3Type alone among the code queries does not consult that flag.
bool QueriedAs(std::string_view code, ValueType value) {
  const HeaderKindTraits& t = QueriedTraits(code);
  return t.in_code_queries && t.value == value;
}

template <class Rec>
bool NewRecord(std::unique_ptr<Rec>& rec, std::string& msg, std::string_view tag) {
  msg.clear();
  // A pointer that already holds a record is an error, but that record is released first, so the
  // caller is left with null after any failure.
  if (rec) {
    rec.reset();
    return FailWith(msg, "pointer should be nil", tag);
  }
  try {
    rec = std::make_unique<Rec>();
  } catch (const std::bad_alloc&) {
    return FailWith(msg, "Out of Memory", tag);
  }
  return true;
}

}  // namespace

bool NewHead(PHeadRec& head, std::string& msg) { return NewRecord(head, msg, "SafeGetMem"); }

bool NewHarData(PHarData& data, std::string& msg) {
  return NewRecord(data, msg, "SafeGetMem");
}

// ---------------------------------------------------------------------------

std::string NormalizeHeaderName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // Blanks and control or non-ASCII bytes are dropped rather than counted, so "r h-s1" gives
    // "RH-S".
    if (u < 33 || u > 126) continue;
    out += static_cast<char>(std::toupper(u));
    if (out.size() == 4) break;
  }
  // Shorter names are padded to exactly four characters ("ab" becomes "AB" and two blanks), and an
  // empty name becomes four blanks.
  out.resize(4, ' ');
  return out;
}

// Unprintable bytes turn into blanks before the trimming, so a trailing line break disappears too,
// while blanks inside the text keep their number.
std::string CleanLongName(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u > 126) c = ' ';
  }
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

// Returns a 1-based index, with 0 for not found or null data; among duplicates the first wins.
// Only the name asked for is normalized here, so stored names must already be in that form, as
// CompleteHeaderRecord leaves them.
int32_t FindHeader(const THarData* data, std::string_view name) {
  if (data == nullptr) return 0;
  const std::string target = NormalizeHeaderName(name);
  for (int32_t i = 1; i <= data->NHeaders; ++i) {
    const PHeadRec& head = data->Headers[i];
    if (head && head->Name == target) return i;
  }
  return 0;
}

bool IsXXName(std::string_view name) { return NormalizeHeaderName(name).starts_with("XX"); }

bool Is1CHeader(const THeadRecz* head) {
  return head != nullptr && KindOf(*head) == HeaderKind::kStrings;
}

// Both tests are needed: the layout alone would also admit arrays whose values are not singles.
bool IsRealArrayHeader(const THeadRecz* head) {
  if (head == nullptr) return false;
  const HeaderKind kind = KindOf(*head);
  return IsRealArrayLayout(kind) && Traits(kind).value == ValueType::kSingles;
}

bool IsIntType(std::string_view code) { return QueriedAs(code, ValueType::kInts); }
bool IsCharType(std::string_view code) { return QueriedAs(code, ValueType::kStrings); }
bool IsRealType(std::string_view code) { return QueriedAs(code, ValueType::kSingles); }
bool IsDoubleType(std::string_view code) { return QueriedAs(code, ValueType::kDoubles); }
bool HasSetsType(std::string_view code) {
  const HeaderKindTraits& t = QueriedTraits(code);
  return t.in_code_queries && t.labelled;
}
bool IsV3Type(std::string_view code) { return QueriedTraits(code).version3; }

std::string UnkSetName(int32_t size) { return "Unk" + std::to_string(size); }

// ---------------------------------------------------------------------------

bool FindNDim(const TDims7& dims, int32_t& ndim, std::string& msg) {
  msg.clear();
  ndim = 1;
  for (int s = 1; s <= 7; ++s) {
    if (dims[s] < 0) return FailWith(msg, "Dimension < 0", "FindNDim");
    // The scan starts at slot 1, the last dimension, and skips trailing sizes of 1. A size of 0
    // ends it like any other size, and slot 7 always ends it, so seven ones count as one
    // dimension.
    if (dims[s] != 1 || s == 7) {
      // For slots 1,1,1,1,1,3,2 the scan stops at s = 6 and gives 2 dimensions, a 2 by 3 array.
      ndim = 8 - s;
      // Later slots are still checked for negative sizes.
      for (int t = s + 1; t <= 7; ++t) {
        if (dims[t] < 0) return FailWith(msg, "Dimension < 0", "FindNDim");
      }
      return true;
    }
  }
  return true;
}

// Lists the dimensions first to last, which is slot 7 downwards. With sizes 2 and 3 and only the
// first set named REG, the text is "REG*3", or "2*3" when sizes_only is set.
std::string DimDescText(const TDims7& dims, const OneBasedArray<std::string, 7>& set_names,
                        int32_t ndim, bool sizes_only) {
  if (ndim <= 0) return "1";
  ndim = std::min(ndim, 7);
  std::string text;
  for (int d = 1; d <= ndim; ++d) {
    const int s = 8 - d;
    if (d > 1) text += '*';
    if (!sizes_only && !set_names[s].empty()) {
      text += set_names[s];
    } else {
      text += std::to_string(dims[s]);
    }
  }
  return text;
}

// True means the value was NaN or infinite and has been overwritten with the mark; finite values
// are left alone.
bool ReplaceBadValue(float& value) {
  if (std::isfinite(value)) return false;
  value = BadValueMark;
  return true;
}

bool ReplaceBadValue(double& value) {
  if (std::isfinite(value)) return false;
  value = BadValueMark;
  return true;
}

// ---------------------------------------------------------------------------

TREDetails InitREDetails(int32_t ndim) {
  // Marks every dimension 'u' and leaves StKnow false, so ValidREDetails rejects these details
  // until the set information is filled in.
  TREDetails details;
  details.AcDmKn = true;
  details.StKnow = false;
  details.AcDim = ndim;
  details.RDelst.Items.fill('u');
  details.NEltrd = 0;
  return details;
}

bool TurnRLtoRE(THeadRecz* head, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "TurnRLtoRE";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  // Earlier details are discarded, even when the type is then refused below; NDim must be set
  // beforehand because it becomes AcDim.
  head->REDetails = InitREDetails(head->NDim);
  const HeaderKind labelled = Traits(KindOf(*head)).labelled_form;
  if (labelled == HeaderKind::kUnknown) {
    return FailWith(msg, "UnExpected header type " + head->HeadType, kTag);
  }
  head->HeadType = std::string(CodeOf(labelled));
  head->IsRealHead = true;
  head->IsREHead = true;
  return true;
}

bool CompleteHeaderRecord(THeadRecz* head, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "CompleteHeaderRecord";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  h.Name = NormalizeHeaderName(h.Name);
  h.LongName = CleanLongName(h.LongName).substr(0, kMaxLongName);
  // Only kinds with a labelled counterpart are converted; other headers keep the REDetails they
  // came with.
  if (Traits(KindOf(h)).labelled_form != HeaderKind::kUnknown) {
    h.IsRealHead = true;
    h.IsREHead = false;
    if (!TurnRLtoRE(head, msg)) return Fail(msg, kTag);
  }
  // Runs after the conversion, so an unset original type receives the labelled code; one already
  // set is kept.
  if (IsUnsetTypeCode(h.OrgHeadType)) h.OrgHeadType = h.HeadType;

  const HeaderKindTraits& traits = Traits(KindOf(h));
  if (traits.layout == DataLayout::kStringList) {
    h.NDim = 1;
    h.DimDesc = std::to_string(h.NStrings) + " length " + std::to_string(h.LenString);
    h.DimSizeDesc = h.DimDesc;
  } else if (traits.layout == DataLayout::kRealArray && traits.labelled) {
    // Dims, SetNames and NDim are inputs here and must be filled in by the caller, whereas the
    // matrix branch derives its own.
    h.IsRealHead = true;
    h.IsREHead = true;
    h.NElements = Arr7ElementCount(h.Dims);
    h.DimDesc = DimDescText(h.Dims, h.SetNames, h.NDim, false);
    h.DimSizeDesc = DimDescText(h.Dims, h.SetNames, h.NDim, true);
    if (h.LongName.empty()) h.LongName = h.REDetails.CoefName.substr(0, kMaxLongName);
    // Comes after the fallback to the coefficient name, so a "?" taken from there is blanked as
    // well.
    if (h.LongName == "?") h.LongName = " ";
  } else if (traits.layout == DataLayout::kIntMatrix || traits.layout == DataLayout::kRealMatrix) {
    h.Dims = OnesDims7();
    // Widened before multiplying, since 50000 by 50000 would overflow 32 bits.
    h.NElements = int64_t{h.NRows} * h.NCols;
    h.NDim = 1;
    // A matrix with a single row or column is described as a vector: 1 by 12 and 12 by 1 both give
    // Dims[7] = 12 and the text "12", while 3 by 4 gives "3*4".
    if (h.NRows != 1 && h.NCols != 1) {
      h.NDim = 2;
      h.Dims[7] = h.NRows;
      h.Dims[6] = h.NCols;
      h.DimDesc = std::to_string(h.NRows) + "*" + std::to_string(h.NCols);
    } else if (h.NRows == 1 && h.NCols != 1) {
      h.Dims[7] = h.NCols;
      h.DimDesc = std::to_string(h.NCols);
    } else if (h.NCols == 1 && h.NRows != 1) {
      h.Dims[7] = h.NRows;
      h.DimDesc = std::to_string(h.NRows);
    } else {
      h.DimDesc = "1";
    }
    h.DimSizeDesc = h.DimDesc;
  } else {
    return FailWith(msg, "Unrecognized Header Type \"" + h.HeadType + "\"", kTag);
  }
  return true;
}

bool ValidREDetails(const THeadRecz* head, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "ValidREDetails";
  if (head == nullptr) return FailWith(msg, " HeadRec=nil", kTag);
  const TREDetails& re = head->REDetails;
  // Yields the first rule broken, or an empty string when the details are valid.
  const auto reason = [&]() -> std::string {
    if (!re.StKnow) return "stknow false";
    if (!re.AcDmKn) return "acdmkn false";
    if (head->NDim != re.AcDim) return "acdim<>OrigNDim";
    // EltNam is packed: the j-th 'e' dimension owns entry j.
    int element = 0;
    // ElNo is indexed by dimension but EltNam by count of 'e' so far: with codes k, e, u, e,
    // dimension 4 uses ElNo[4] and EltNam[2].
    for (int d = 1; d <= std::min(re.AcDim, 7); ++d) {
      if (re.StName[d].empty()) return "StName blank";
      switch (re.RDelst[d]) {
        case 'e':
          ++element;
          if (re.ElNo[d] < 1) return "elno<=0";
          if (re.EltNam[element].empty()) return "eltnam blank";
          break;
        case 'k':
        case 'u':
          break;
        default:
          return "RDelst not e,u, or k";
      }
    }
    return {};
  }();
  if (reason.empty()) return true;
  msg = reason + " Header:\"" + head->Name + "\" HeadType:\"" + head->HeadType +
        "\" OrgHeadType:\"" + head->OrgHeadType + "\"";
  return Fail(msg, kTag);
}

bool CheckSetSizes(const THeadRecz* head, std::string& msg) {
  msg.clear();
  if (head == nullptr) return true;
  const HeaderKindTraits& traits = Traits(KindOf(*head));
  if (traits.layout != DataLayout::kRealArray || !traits.labelled) return true;
  const int32_t ndim = std::min(head->NDim, 7);
  for (int d = 2; d <= ndim; ++d) {
    const std::string& name = head->SetNames[8 - d];
    if (name.empty()) continue;
    // Each named dimension is compared with those before it, so repeating a set is fine as long as
    // both sizes agree. Unnamed dimensions never conflict.
    for (int e = 1; e < d; ++e) {
      if (head->SetNames[8 - e] == name && head->Dims[8 - e] != head->Dims[8 - d]) {
        msg = "Header " + head->Name + " has two sets named " + name + " with different sizes.";
        return false;
      }
    }
  }
  return true;
}

bool SetIntData(THeadRecz* head, int32_t row, int32_t col, int32_t value, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "SetIntData";
  if (head == nullptr || !head->IntData) return FailWith(msg, kMsgUnexpectedNil, kTag);
  TIntArr& arr = *head->IntData;
  // Row and column are 1-based for callers, while At counts from 0.
  if (row < 1 || row > arr.Rows() || col < 1 || col > arr.Cols()) {
    return FailWith(msg, "Element (" + std::to_string(row) + "," + std::to_string(col) +
                             ") outside " + std::to_string(arr.Rows()) + "*" +
                             std::to_string(arr.Cols()) + " matrix", kTag);
  }
  arr.At(row - 1, col - 1) = value;
  return true;
}

bool FreeSetRec(PSetRec& set, std::string& msg) {
  msg.clear();
  if (set && !set->OwnsElements) {
    // Not ours to release: drop the reference without touching the list.
    set->Elements.reset();
  }
  set.reset();
  return true;
}

bool FreeSetRecArr(std::vector<PSetRec>& sets, int32_t& count, std::string& msg) {
  msg.clear();
  for (PSetRec& set : sets) {
    if (!FreeSetRec(set, msg)) return false;
  }
  // Swapping with an empty vector also gives back the capacity, which clear() would keep.
  std::vector<PSetRec>().swap(sets);
  count = 0;
  return true;
}

}  // namespace olsfit
