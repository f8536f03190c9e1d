/*
 * Holds one constant table with the properties of each kind of header and answers lookups in it by
 * type code or by kind. A code is turned into a kind by a linear search; a kind is turned into its
 * row by using the enumeration value as the index. That index is valid only while the rows follow
 * the enumeration, which is checked at compile time together with the codes being distinct. Codes
 * and kinds that are not in the table lead to the kUnknown row, so callers get an answer in any
 * case. The table is never modified, so the lookups share no changing state.
 */
#include "har/header_kind.h"

#include <array>
#include <cstddef>

#include "har/har_data.h"
#include "har/har_format.h"

namespace olsfit {
namespace {

namespace fmt = har_format;

using K = HeaderKind;
using V = ValueType;
using L = DataLayout;

// Used by the version-3 rows and by those that hold no data, for which the table gives no
// description integers.
constexpr int32_t kNoInts = 0;
constexpr int32_t kMat = fmt::kDescIntsMatrix;
constexpr int32_t kArr = fmt::kDescIntsArray;
constexpr int32_t kS = fmt::kSingleSize;
constexpr int32_t kD = fmt::kDoubleSize;
constexpr int32_t kI = fmt::kInt32Size;

// One row per kind, in the order of the enumeration.
//   kind, code, value, width, labelled, version3, in code queries,
//   description integers, SPSE accepted, layout,
//   labelled form, unlabelled form, version-1 form
constexpr std::array kHeaderKinds = {
    HeaderKindTraits{K::kStrings, fmt::kType1C, V::kStrings, 0, false, false, true,
                     kMat, false, L::kStringList, K::kUnknown, K::kUnknown, K::kUnknown},
    HeaderKindTraits{K::kIntMatrix, fmt::kType2I, V::kInts, kI, false, false, true,
                     kMat, false, L::kIntMatrix, K::kUnknown, K::kUnknown, K::kIntMatrix},
    HeaderKindTraits{K::kRealMatrix, fmt::kType2R, V::kSingles, kS, false, false, true,
                     kMat, false, L::kRealMatrix, K::kUnknown, K::kUnknown, K::kRealArray},
    HeaderKindTraits{K::kRealArray, fmt::kTypeRL, V::kSingles, kS, false, false, true,
                     kArr, true, L::kRealArray, K::kRealLabelled, K::kRealArray, K::kRealArray},
    HeaderKindTraits{K::kRealLabelled, fmt::kTypeRE, V::kSingles, kS, true, false, true,
                     kArr, true, L::kRealArray, K::kUnknown, K::kRealArray, K::kRealLabelled},
    HeaderKindTraits{K::kDoubleArray, fmt::kTypeDL, V::kDoubles, kD, false, false, false,
                     kArr, true, L::kRealArray, K::kDoubleLabelled, K::kDoubleArray,
                     K::kUnknown},
    HeaderKindTraits{K::kDoubleLabelled, fmt::kTypeDE, V::kDoubles, kD, true, false, false,
                     kArr, true, L::kRealArray, K::kUnknown, K::kDoubleArray, K::kUnknown},
    HeaderKindTraits{K::kV3Real, "rl", V::kSingles, kS, false, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kRealArray},
    HeaderKindTraits{K::kV3Double, "dl", V::kDoubles, kD, false, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kRealArray},
    HeaderKindTraits{K::kV3Int, "il", V::kInts, kI, false, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kIntMatrix},
    HeaderKindTraits{K::kV3Char, "cl", V::kStrings, 0, false, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kUnknown},
    HeaderKindTraits{K::kV3RealLabelled, "re", V::kSingles, kS, true, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kRealLabelled},
    HeaderKindTraits{K::kV3DoubleLabelled, "de", V::kDoubles, kD, true, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kRealLabelled},
    HeaderKindTraits{K::kV3IntLabelled, "ie", V::kInts, kI, true, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kIntMatrix},
    HeaderKindTraits{K::kV3CharLabelled, "ce", V::kStrings, 0, true, true, true,
                     kNoInts, false, L::kVersion3, K::kUnknown, K::kUnknown, K::kUnknown},
    HeaderKindTraits{K::kV3Description, fmt::kTypeV3, V::kNone, 0, false, false, false,
                     kNoInts, false, L::kNone, K::kUnknown, K::kUnknown, K::kUnknown},
    HeaderKindTraits{K::kIllegal, fmt::kTypeIllegal, V::kNone, 0, false, false, false,
                     kNoInts, false, L::kNone, K::kUnknown, K::kUnknown, K::kUnknown},
    HeaderKindTraits{K::kUnknown, "", V::kNone, 0, false, false, false,
                     kNoInts, false, L::kNone, K::kUnknown, K::kUnknown, K::kUnknown},
};

// The table's size is deduced from its rows, so a forgotten row would not fail to compile by
// itself. A row left out in the middle shifts the later ones and fails the index comparison; rows
// missing at the end are caught by requiring kUnknown to be last.
constexpr bool RowsInEnumOrder() {
  for (size_t i = 0; i < kHeaderKinds.size(); ++i) {
    if (static_cast<size_t>(kHeaderKinds[i].kind) != i) return false;
  }
  return kHeaderKinds.back().kind == K::kUnknown;
}
static_assert(RowsInEnumOrder(), "kHeaderKinds must list every kind once, in enumeration order");

// KindOfCode returns the first match, so a second row with the same code could never be found. The
// kUnknown row takes part too, which means no other kind may share its code.
constexpr bool CodesDistinct() {
  for (size_t i = 0; i < kHeaderKinds.size(); ++i) {
    for (size_t j = i + 1; j < kHeaderKinds.size(); ++j) {
      if (kHeaderKinds[i].code == kHeaderKinds[j].code) return false;
    }
  }
  return true;
}
static_assert(CodesDistinct(), "two kinds share a code");

}  // namespace

// The comparison is exact, including case and blanks: "rl" finds kV3Real, while "rl" with a
// trailing blank does not. Rows marked as not in code queries are matched here as well, so a
// caller that cares must look at that flag itself.
HeaderKind KindOfCode(std::string_view code) {
  for (const HeaderKindTraits& row : kHeaderKinds) {
    if (row.kind != K::kUnknown && row.code == code) return row.kind;
  }
  return K::kUnknown;
}

// Anything after the second character is ignored, so "rlxx" gives the same kind as "rl". Shorter
// text is looked up as it stands, since substr from position 0 does not throw.
HeaderKind KindOfTypeCode(std::string_view code) { return KindOfCode(code.substr(0, 2)); }

// Unlike KindOfTypeCode this does not cut the text, so HeadType must hold exactly a code from the
// table. The kind is worked out on each call and so follows a changed HeadType.
HeaderKind KindOf(const THeadRecz& head) { return KindOfCode(head.HeadType); }

// A value outside the table, including a negative one that the cast turns into a huge index,
// yields the kUnknown row. The reference points into the constant table and stays valid for the
// whole run.
const HeaderKindTraits& Traits(HeaderKind kind) {
  const auto i = static_cast<size_t>(kind);
  return i < kHeaderKinds.size() ? kHeaderKinds[i] : kHeaderKinds.back();
}

// kUnknown has no code fit for a description record, which is why WriteRealStart puts kRealArray
// in its place before asking.
std::string_view CodeOf(HeaderKind kind) { return Traits(kind).code; }

// Narrower than a lookup that ends in kUnknown: a code the table does not list is unknown, but it
// counts as unset only when it equals kUnsetTypeCode.
bool IsUnsetTypeCode(std::string_view code) { return code == kUnsetTypeCode; }

}  // namespace olsfit
