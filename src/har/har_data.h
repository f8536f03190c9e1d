// File: har/har_data.h
//
// The in-memory model of a HAR file: one THarData holds the headers of a file
// in file order plus the slots of the reserved headers; one THeadRecz holds a
// header (name, description, type, dimensions, labelling, and its data as a
// string list, an integer matrix or a real array of up to seven dimensions).
// Also the small operations that keep a header record consistent.
//
// Dimension order: dimensions are numbered 1..NDim in file order (dimension 1
// varies fastest in the file). A header keeps its sizes in Dims[1..7], slot
// s holding dimension 8 - s, unused slots 1. HeadMat, SetNames and
// SetElements are indexed by slot the same way; the lists of TREDetails by
// dimension number. Example: 10 observations by 3 values is NDim 2, Dims =
// (1,1,1,1,1,3,10), value j of observation i = HeadMat.Elem(i, j).
//
// Ownership: a THarData owns its headers (list and reserved slots); a header
// owns its lists, matrices and arrays, so destroying either releases
// everything. SetElements lists may be shared by several slots (two
// dimensions of the same set); a list is released with its last holder.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory.h"
#include "support/memory_mat7.h"

namespace olsfit {

// Capacity of THarData::Headers (MaxHeaders; kMaxHeaders is the same).
inline constexpr int32_t MaxHeaders = 10050;
inline constexpr int32_t kMaxHeaders = MaxHeaders;
// Non-finite reals read from a file are replaced by this value and counted.
inline constexpr float BadValueMark = 424242.0f;
// Longest description kept.
inline constexpr size_t kMaxLongName = 70;
// Longest set, element and coefficient names kept in the short fields.
inline constexpr size_t kMaxSetName = 12;
inline constexpr size_t kMaxCoefName = 15;

// Labelling of a real array; the lists are indexed by dimension (1..7, or
// 1..15 for the fields as read).
struct TREDetails {
  int32_t AcDim = 0;                       // labelled dimensions (0..15 as read)
  OneBasedArray<std::string, 7> StName;    // set name of dimension d
  OneBasedArray<char, 7> RDelst{};         // 'k' known set, 'e' one element, 'u' unknown
  bool StKnow = false;                     // set names known
  int32_t NEltrd = 0;                      // number of 'e' dimensions
  std::string CoefName;                    // up to 15 characters
  bool AcDmKn = false;                     // dimension count known
  OneBasedArray<std::string, 7> EltNam;    // packed: entry j = the j-th 'e' dimension
  OneBasedArray<int32_t, 7> ElNo{};        // 'e': the element's position in its set
  OneBasedArray<std::string, 15> LongStName;
  OneBasedArray<char, 15> LongRDelst{};
  std::string LongCoefName;
  OneBasedArray<std::string, 15> LongEltNam;
  OneBasedArray<int64_t, 15> LongElNo{};
};

// String lengths and kept values of a version-3 information block. A default
// object holds the defaults every description read starts from.
struct TV3Info {
  int32_t HeaderNameLen = 4;
  int32_t LongNameLen = 70;
  int32_t SetNameLen = 12;
  int32_t ElementNameLen = 12;
  int32_t CoefNameLen = 12;
  int32_t LastRecInt = -1;    // the integer of the block's last record
  int32_t NInfoRecs = 0;      // records of the information block
  // Carried as read, not interpreted: the logical, the kept int32 and the
  // int64 (also as its low 32 bits) of the block's second record.
  bool InfoFlag = false;
  int32_t InfoInt = 0;
  int32_t InfoInt64Low = 0;
  int64_t InfoInt64 = 0;
};

// Description of a version-3 header as read; dimension lists in file order
// (index = dimension number).
struct TV3Details {
  std::string V3Name;       // up to 40 characters
  std::string V3LongName;   // up to 255 characters
  std::string V3Type;       // 2 characters
  std::string V3Storage;    // 4 characters
  int32_t V3NDims = 0;      // at most 15
  OneBasedArray<int32_t, 15> V3Dims{};
  OneBasedArray<int64_t, 15> V3Dims64{};
};

// One header.
struct THeadRecz {
  std::string Name;             // exactly 4 characters in normal form
  std::string LongName;         // up to 70 characters 32..126, trimmed
  std::string OrgHeadType;      // type code as found in the file
  std::string StorageMethod;    // "FULL" or "SPSE"
  int32_t NStrings = 0;         // "1C"
  int32_t LenString = 0;        // "1C"
  int32_t NRows = 0;            // "2I", "2R"
  int32_t NCols = 0;            // "2I", "2R"
  int32_t NDim = 0;
  TDims7 Dims{};                // sizes by slot
  std::string HeadType;         // type code in memory
  TREDetails REDetails;
  TV3Info V3Info;
  TV3Details V3Details;
  TLongIntVec V3IntData;        // staging of version-3 integer data, slots 0..N-1
  TSingleVec V3RealData;        // staging of version-3 real data, slots 1..N
  PIntArr IntData;              // "2I": [0..NRows-1][0..NCols-1]
  OneBasedArray<PStrVec, 7> SetElements;  // per slot: element names, slots 1..size
  OneBasedArray<std::string, 7> SetNames; // per slot: set name (or the element name)
  PStrVec StringRec;            // "1C": slots 1..NStrings (slot 0 unused)
  TMat7 HeadMat;                // real data
  std::string DimDesc;          // e.g. "REG*COM"
  std::string DimSizeDesc;      // e.g. "10*20"
  int64_t NElements = 0;
  bool IsRealHead = false;      // the data is a real array in HeadMat
  bool IsREHead = false;        // held in RE form
  bool IsV3 = false;            // read from a version-3 description
  float ScalarValue = 0.0f;     // value of a real header of NDim 0
  // Read from a file: where the header's description began, and the bytes
  // from there to its last data record; both 0 for a header made in memory.
  // The writer weighs what it would write against what was read.
  int64_t FileOffset = 0;
  int64_t FileBytes = 0;
  TBoolArr7 BoolMat;            // never filled by this program
  int32_t NAuxVec = 0;          // never filled by this program
  TSingleVec AuxVec;
};
using PHeadRec = std::unique_ptr<THeadRecz>;

// A named set.
struct TSetRec {
  int32_t Size = 0;             // element count
  std::string SetName;
  bool OwnsElements = false;    // whether Elements belongs to this record
  PStrVec Elements;             // slots 1..Size
};
using PSetRec = std::unique_ptr<TSetRec>;

// A whole file.
struct THarData {
  int32_t NHeaders = 0;
  OneBasedArray<PHeadRec, kMaxHeaders> Headers;  // 1..NHeaders, file order; nil allowed
  PHeadRec CreationDateHead;    // "XXCD"
  PHeadRec CreatingProgHead;    // "XXCR"
  PHeadRec CompilerHead;        // "XXCP"
  PHeadRec HistoryHead;         // "XXHS"
  PHeadRec XXFFHead;            // "XXFF" as read; never written
  int32_t SetCount = 0;         // never filled by this program
  std::vector<PSetRec> Sets;    // set i at Sets[i - 1]
  int32_t NAuxStrings = 0;      // never filled by this program
  PStrVec AuxStrings;
  bool LaheyLayout = false;     // the file read used the Lahey layout
};
using PHarData = std::unique_ptr<THarData>;

// Allocates a zero-filled (default) header or file record into the variable,
// with the checked allocator's texts: the variable must be nil ("pointer
// should be nil"), a refused allocation is "Out of Memory"; tag " [SafeGetMem]".
[[nodiscard]] bool NewHead(PHeadRec& head, std::string& msg);
[[nodiscard]] bool NewHarData(PHarData& data, std::string& msg);

// ---------------------------------------------------------------------------
// Names and type codes.

// The first four characters in 33..126, upper-cased, padded with blanks to 4.
std::string NormalizeHeaderName(std::string_view name);
// Characters outside 32..126 become blanks; then leading and trailing blanks
// are removed.
std::string CleanLongName(std::string_view text);
// Index of the first non-nil header whose Name equals the normal form of name;
// 0 when none (or data is nil).
int32_t FindHeader(const THarData* data, std::string_view name);
// The normal form begins with "XX".
bool IsXXName(std::string_view name);
bool Is1CHeader(const THeadRecz* head);          // HeadType "1C"
bool IsRealArrayHeader(const THeadRecz* head);   // HeadType "RE" or "RL"
// Type-code queries; they compare the first two characters, case-sensitively.
bool IsIntType(std::string_view code);     // "2I" "il" "ie"
bool IsCharType(std::string_view code);    // "1C" "cl" "ce"
bool IsRealType(std::string_view code);    // "2R" "RL" "RE" "rl" "re"
bool IsDoubleType(std::string_view code);  // "dl" "de"
bool HasSetsType(std::string_view code);   // "RE" "re" "de" "ie" "ce"
bool IsV3Type(std::string_view code);      // "rl" "dl" "il" "cl" "re" "de" "ie" "ce"
// "Unk" + size: the placeholder written for a blank set name.
std::string UnkSetName(int32_t size);

// ---------------------------------------------------------------------------
// Dimensions and values.

// NDim from the sizes by slot: the number of the last dimension whose size is
// not 1, at least 1. A negative size: "Dimension < 0 [FindNDim]".
[[nodiscard]] bool FindNDim(const TDims7& dims, int32_t& ndim, std::string& msg);
// "1" for NDim 0; else dimensions 1..NDim joined by "*", each its slot's set
// name (unless empty or sizes_only) or its size. NDim must not exceed 7.
std::string DimDescText(const TDims7& dims, const OneBasedArray<std::string, 7>& set_names,
                        int32_t ndim, bool sizes_only);
// Replaces a non-finite value by BadValueMark; true when it did.
bool ReplaceBadValue(float& value);
bool ReplaceBadValue(double& value);

// ---------------------------------------------------------------------------
// Header records.

// NDim unlabelled dimensions.
TREDetails InitREDetails(int32_t ndim);
// RE form of an "RL"/"DL" header ("UnExpected header type " + type for any
// other; nil: "Unexpected Nil Pointer"); tag " [TurnRLtoRE]".
[[nodiscard]] bool TurnRLtoRE(THeadRecz* head, std::string& msg);
// Normal forms and derived fields (NDim, Dims, DimDesc, DimSizeDesc,
// NElements, flags) by type; an unknown type fails with "Unrecognized Header
// Type \"" + type + "\""; tag " [CompleteHeaderRecord]".
[[nodiscard]] bool CompleteHeaderRecord(THeadRecz* head, std::string& msg);
// True when the labelling can be written as RE; else a reason + " Header:\""
// ... "\" [ValidREDetails]".
[[nodiscard]] bool ValidREDetails(const THeadRecz* head, std::string& msg);
// False (message without tag) when two dimensions of an "RE"/"DE" header share
// a set name (SetNames, by slot) with different sizes. An 'e' dimension goes
// by its element name there, so a single element of a set another dimension
// spans in full is no conflict.
[[nodiscard]] bool CheckSetSizes(const THeadRecz* head, std::string& msg);
// IntData[row-1][col-1] := value (row and col 1-based). False with a message
// when the header holds no matrix or the position lies outside it.
[[nodiscard]] bool SetIntData(THeadRecz* head, int32_t row, int32_t col, int32_t value,
                              std::string& msg);

// Sets.
bool FreeSetRec(PSetRec& set, std::string& msg);
bool FreeSetRecArr(std::vector<PSetRec>& sets, int32_t& count, std::string& msg);

}  // namespace olsfit
