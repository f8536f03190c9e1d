// File: har/header_kind.h
//
// What each header type code means, in one table: the version-1 data types
// ("1C", "2I", "2R", "RL", "RE", "DL", "DE"), the version-3 data types a
// version-3 description names ("rl", "dl", "il", "cl", "re", "de", "ie",
// "ce"), and the two markers a description's type field may hold instead
// ("03" version 3 follows, "02" refused).
//
// Codes are compared with one another only in header_kind.cpp: everything
// else asks for the kind of a code (KindOfCode, KindOf) and then switches on
// the kind or reads its row of the table. A header keeps its code in
// THeadRecz::HeadType, the field callers fill and read; KindOf decodes it each
// time it is asked, so the kind can never disagree with the code.
//
// Adding a header type: one row in kHeaderKinds (header_kind.cpp) and an
// enumerator here; a type whose data records are laid out as no existing
// type's also needs a DataLayout, whose reader (ReadHeaderData) and writer
// (WriteHead) switches then name its functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace olsfit {

struct THeadRecz;

enum class HeaderKind : uint8_t {
  kStrings,           // "1C"  string list
  kIntMatrix,         // "2I"  integer matrix
  kRealMatrix,        // "2R"  single-precision matrix
  kRealArray,         // "RL"  single-precision array
  kRealLabelled,      // "RE"  single-precision array with its labelling
  kDoubleArray,       // "DL"  double-precision array
  kDoubleLabelled,    // "DE"  double-precision array with its labelling
  kV3Real,            // "rl"
  kV3Double,          // "dl"
  kV3Int,             // "il"
  kV3Char,            // "cl"
  kV3RealLabelled,    // "re"
  kV3DoubleLabelled,  // "de"
  kV3IntLabelled,     // "ie"
  kV3CharLabelled,    // "ce"
  kV3Description,     // "03"  a version-3 description follows
  kIllegal,           // "02"  refused
  kUnknown,           // any other code
};

// What one value of the data is in the file.
enum class ValueType : uint8_t { kNone, kStrings, kInts, kSingles, kDoubles };

// How the data records after the description are laid out, and so which
// reader and writer handle them.
enum class DataLayout : uint8_t {
  kNone,        // no data of its own (the markers, unknown codes)
  kStringList,  // Get1CData / Write1CData
  kIntMatrix,   // Get2IData / Write2IData
  kRealMatrix,  // Get2RData, then held (and written) as a real array
  kRealArray,   // GetRLData (FULL) or GetRLSparseData (SPSE) / WriteRLData
  kVersion3,    // ReadV3Data, then converted to the version-1 kind v1_form
};

struct HeaderKindTraits {
  HeaderKind kind;
  std::string_view code;
  ValueType value;
  // Bytes one value takes in the file (0: strings, whose width the header
  // gives, or no values).
  int32_t value_width;
  // A labelling record (set and element names) follows the description.
  bool labelled;
  // A version-3 data type: found in a version-3 description, never as the
  // type of a version-1 one.
  bool version3;
  // Classified by the type-code queries (IsIntType, IsCharType, IsRealType,
  // IsDoubleType, HasSetsType): every data type except the version-1 double
  // ones, which those queries have never counted.
  bool in_code_queries;
  // Integers of a version-1 description of this type (the first counting
  // the sizes after it); 0 when a version-1 description cannot be of it.
  int32_t desc_ints;
  // SPSE storage is accepted besides FULL.
  bool sparse_storage;
  DataLayout layout;
  // The labelled form an unlabelled array is held in once read (TurnRLtoRE).
  HeaderKind labelled_form;
  // The type written for a labelled array whose labelling cannot be written.
  HeaderKind unlabelled_form;
  // The version-1 type data of this type become when read as version 1
  // (CouldBeV1Header); kUnknown: they cannot.
  HeaderKind v1_form;
};

// The kind of a code, compared whole; kUnknown for any code not in the table.
HeaderKind KindOfCode(std::string_view code);
// The kind of a code by its first two characters, as the type-code queries
// have always read codes.
HeaderKind KindOfTypeCode(std::string_view code);
// The kind of a header's HeadType.
HeaderKind KindOf(const THeadRecz& head);
const HeaderKindTraits& Traits(HeaderKind kind);
// The code of a kind ("" for kUnknown).
std::string_view CodeOf(HeaderKind kind);
// The placeholder a type code holds before a type is known ("??").
inline constexpr std::string_view kUnsetTypeCode = "??";
bool IsUnsetTypeCode(std::string_view code);

// Short forms of the questions asked most. A version-1 real array ("RL",
// "RE", "DL", "DE").
inline bool IsRealArrayLayout(HeaderKind kind) {
  return Traits(kind).layout == DataLayout::kRealArray;
}
// A version-1 array of doubles ("DL", "DE").
inline bool IsDoubleArray(HeaderKind kind) {
  return IsRealArrayLayout(kind) && Traits(kind).value == ValueType::kDoubles;
}

}  // namespace olsfit
