// The table of header kinds against what each code has always meant to the
// type-code queries, the header predicates and the description check: a
// mistyped cell of the table shows up here as the code whose answer changed.
#include "har/header_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "har/har_data.h"
#include "har/har_reader.h"

namespace olsfit {
namespace {

// Runs a table of type codes through the code-to-kind lookup, the string queries and the header
// predicates, comparing each answer with the one written in the row. The first test takes a row's
// code along two paths, once as a bare string and once as the type of a freshly built header, and
// both must lead to the same kind. The second test goes the other way, from the enum to the table,
// so a kind without a row fails instead of passing untested.
struct KindCase {
  const char* code;
  HeaderKind kind;
  // IsIntType, IsCharType, IsRealType, IsDoubleType, HasSetsType, IsV3Type
  bool is_int, is_char, is_real, is_double, has_sets, is_v3;
  // GetIntsExpected with FULL and with SPSE storage (0: refused).
  int32_t ints_full, ints_sparse;
  // Bytes of one value in the file.
  int32_t width;
  // Is1CHeader and IsRealArrayHeader of a header of this type.
  bool is_1c, is_real_array;
};

// Cells are matched to fields by position, so two swapped bools still compile and only show as a
// failed expectation. Kind alone does not settle the string queries: "re " and "XY" are both
// kUnknown, yet "re " is expected to be real, with sets and V3, while "XY" is none of these.
const KindCase kCases[] = {
    {"1C", HeaderKind::kStrings, false, true, false, false, false, false, 3, 0, 0, true, false},
    {"2I", HeaderKind::kIntMatrix, true, false, false, false, false, false, 3, 0, 4, false, false},
    {"2R", HeaderKind::kRealMatrix, false, false, true, false, false, false, 3, 0, 4, false, false},
    {"RL", HeaderKind::kRealArray, false, false, true, false, false, false, 8, 8, 4, false, true},
    {"RE", HeaderKind::kRealLabelled, false, false, true, false, true, false, 8, 8, 4, false, true},
    {"DL", HeaderKind::kDoubleArray, false, false, false, false, false, false, 8, 8, 8, false,
     false},
    {"DE", HeaderKind::kDoubleLabelled, false, false, false, false, false, false, 8, 8, 8, false,
     false},
    {"rl", HeaderKind::kV3Real, false, false, true, false, false, true, 0, 0, 4, false, false},
    {"dl", HeaderKind::kV3Double, false, false, false, true, false, true, 0, 0, 8, false, false},
    {"il", HeaderKind::kV3Int, true, false, false, false, false, true, 0, 0, 4, false, false},
    {"cl", HeaderKind::kV3Char, false, true, false, false, false, true, 0, 0, 0, false, false},
    {"re", HeaderKind::kV3RealLabelled, false, false, true, false, true, true, 0, 0, 4, false,
     false},
    {"de", HeaderKind::kV3DoubleLabelled, false, false, false, true, true, true, 0, 0, 8, false,
     false},
    {"ie", HeaderKind::kV3IntLabelled, true, false, false, false, true, true, 0, 0, 4, false,
     false},
    {"ce", HeaderKind::kV3CharLabelled, false, true, false, false, true, true, 0, 0, 0, false,
     false},
    {"03", HeaderKind::kV3Description, false, false, false, false, false, false, 0, 0, 0, false,
     false},
    {"02", HeaderKind::kIllegal, false, false, false, false, false, false, 0, 0, 0, false, false},
    // Not codes: each is an unknown kind, whatever its first characters.
    {"", HeaderKind::kUnknown, false, false, false, false, false, false, 0, 0, 0, false, false},
    {"XY", HeaderKind::kUnknown, false, false, false, false, false, false, 0, 0, 0, false, false},
    {"??", HeaderKind::kUnknown, false, false, false, false, false, false, 0, 0, 0, false, false},
    {"re ", HeaderKind::kUnknown, false, false, true, false, true, true, 0, 0, 0, false, false},
};

TEST(HeaderKinds, EveryCodeAnswersAsItAlwaysHas) {
  for (const KindCase& c : kCases) {
    // The added quotes keep the empty code and the trailing space of "re " visible in a failure
    // message.
    SCOPED_TRACE(std::string("\"") + c.code + "\"");
    const HeaderKind kind = KindOfCode(c.code);
    EXPECT_EQ(kind, c.kind);
    // Several codes share kUnknown, so it cannot map back to one code; the width cell of those
    // rows is not compared either.
    if (kind != HeaderKind::kUnknown) {
      EXPECT_EQ(CodeOf(kind), c.code);
      EXPECT_EQ(Traits(kind).kind, kind);
      EXPECT_EQ(Traits(kind).value_width, c.width);
    }

    EXPECT_EQ(IsIntType(c.code), c.is_int);
    EXPECT_EQ(IsCharType(c.code), c.is_char);
    EXPECT_EQ(IsRealType(c.code), c.is_real);
    EXPECT_EQ(IsDoubleType(c.code), c.is_double);
    EXPECT_EQ(HasSetsType(c.code), c.has_sets);
    EXPECT_EQ(IsV3Type(c.code), c.is_v3);

    // Zero in the table means the call must return false. For "2I", FULL must return true and give
    // 3, while SPSE must return false and its count is not looked at.
    for (const auto& [storage, expected] :
         {std::pair{"FULL", c.ints_full}, std::pair{"SPSE", c.ints_sparse}}) {
      // No row expects -1, so an accepted call that leaves the count unset fails.
      int32_t n_ints = -1;
      std::string msg;
      EXPECT_EQ(GetIntsExpected(c.code, storage, n_ints, msg), expected != 0) << storage;
      if (expected != 0) {
        EXPECT_EQ(n_ints, expected) << storage;
      }
    }

    THeadRecz head;
    head.HeadType = c.code;
    EXPECT_EQ(KindOf(head), c.kind);
    EXPECT_EQ(Is1CHeader(&head), c.is_1c);
    EXPECT_EQ(IsRealArrayHeader(&head), c.is_real_array);
  }
}

TEST(HeaderKinds, EveryKindHasACase) {
  // Relies on the enumerators running from 0 without gaps and on kUnknown being last: one placed
  // after it would never be visited.
  for (int k = 0; k <= static_cast<int>(HeaderKind::kUnknown); ++k) {
    const auto kind = static_cast<HeaderKind>(k);
    bool found = false;
    for (const KindCase& c : kCases) found = found || c.kind == kind;
    EXPECT_TRUE(found) << "kind " << k << " (\"" << CodeOf(kind) << "\") has no case";
  }
}

}  // namespace
}  // namespace olsfit
