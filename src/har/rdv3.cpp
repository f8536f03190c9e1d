/*
 * Takes a version-3 header from its records to the arrays that version-1 headers use. ReadHAV3Info
 * fills the lengths, type and sizes; CouldBeV1Header works from these alone and names the
 * version-1 type or the limit that stops it. ReadV3Data then checks the data records against the
 * same sizes and fills a staging vector in the header, and TransferV3Data copies that vector into
 * IntData or HeadMat. The steps depend on this order, since the later ones trust V3Type, V3NDims
 * and the size arrays. A failing step returns false with its reason and tag in msg, and may leave
 * its outputs partly filled.
 */
#include "har/rdv3.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "har/har_format.h"
#include "har/har_reader_internal.h"
#include "har/header_kind.h"
#include "recordfile/ptrarith.h"
#include "recordfile/record_reader.h"
#include "support/memory.h"
#include "support/memory_mat7.h"
#include "support/message.h"

namespace olsfit {

namespace fmt = har_format;
using har_reader_detail::FilterName;
using har_reader_detail::Int64At;

namespace {

// Longest string length a version-3 information block may announce.
constexpr int32_t kMaxV3Length = 255;
// Lengths kept of the version-3 name and long name.
constexpr size_t kV3NameKept = 40;
// Equal to kMaxV3Length, the longest text the long-name record may hold, whereas the 40 above can
// really shorten a name.
constexpr size_t kV3LongNameKept = 255;

// Both ends are allowed, so a length of 0 passes. msg is written only on failure, which lets the
// chained calls in ReadHAV3Info stop at the first bad length and report that one.
bool LengthInRange(std::string_view what, int32_t value, std::string& msg) {
  if (value >= 0 && value <= kMaxV3Length) return true;
  msg = std::string(what) + " " + std::to_string(value) + " outside 0.." +
        std::to_string(kMaxV3Length);
  return false;
}

// The text of a record that holds only that text (after its record head).
bool ReadTextRecord(RecFile& f, bool fujitsu, int32_t length, std::string& text,
                    std::string& msg) {
  RecParts parts;
  // The whole text is asked for as the fixed part of the record, so length must already have
  // passed LengthInRange: a negative value would turn into a huge size_t here.
  if (!GetRecBuf(f, static_cast<size_t>(length), 1, fujitsu, parts, msg)) return false;
  text = std::string(reinterpret_cast<const char*>(parts.fixed.data()), parts.fixed.size());
  return true;
}

// True means trouble, the opposite sense to LengthInRange. The limit itself is allowed: with a
// limit of 70, a long name length of 70 passes and 71 is refused.
bool Exceeds(std::string_view what, int64_t value, int64_t limit, std::string& msg) {
  if (value <= limit) return false;
  msg = std::string(what) + " " + std::to_string(value) + " exceeds current limit=" +
        std::to_string(limit);
  return true;
}

}  // namespace

bool ReadHAV3Info(RecFile& f, bool fujitsu, TV3Info& info, TV3Details& details,
                  std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "ReadHAV3Info";
  std::array<int32_t, kLenIntsArr> ints{};

  // A: the string lengths.
  if (!GetRecBufInts(f, 6, fujitsu, ints, msg)) return Fail(msg, kTag);
  // The first integer counts the lengths after it, and five are used below. The message numbers
  // the integers from 1, so its Ints^[1] is ints[0].
  if (ints[0] < 5) return FailWith(msg, "expected Ints^[1]>=5", kTag);
  info.HeaderNameLen = ints[1];
  info.LongNameLen = ints[2];
  info.SetNameLen = ints[3];
  info.ElementNameLen = ints[4];
  info.CoefNameLen = ints[5];
  if (!LengthInRange("Header name length", info.HeaderNameLen, msg) ||
      !LengthInRange("Longname length", info.LongNameLen, msg) ||
      !LengthInRange("Set name length", info.SetNameLen, msg) ||
      !LengthInRange("Set element length", info.ElementNameLen, msg) ||
      !LengthInRange("Coefficient name length", info.CoefNameLen, msg)) {
    return Fail(msg, kTag);
  }

  // B: kept as read.
  RecParts parts;
  if (!GetRecBuf(f, 3 * fmt::kInt32Size + fmt::kInt64Size, 1, fujitsu, parts, msg)) {
    return Fail(msg, kTag);
  }
  // The reads must follow the record's field order. The discarded ReadInt32 moves the cursor over
  // the unused integer; without it InfoInt and InfoInt64 would be taken from the wrong bytes.
  ReadCursor b(parts.fixed);
  info.InfoFlag = b.ReadLogical();
  (void)b.ReadInt32();
  info.InfoInt = b.ReadInt32();
  info.InfoInt64 = b.ReadInt64();
  // Keeps the low 32 bits: 4294967301, which is 2^32 + 5, gives 5.
  info.InfoInt64Low = static_cast<int32_t>(info.InfoInt64);

  // C and D, then the records the block says to pass over.
  if (!GetRecBufInts(f, 2, fujitsu, ints, msg)) return Fail(msg, kTag);
  // Saved now because the next read puts record D into the same ints array.
  const int32_t r = ints[0];
  if (r < 1) return FailWith(msg, "Expect 1 record here", kTag);
  if (!GetRecBufInts(f, 1, fujitsu, ints, msg)) return Fail(msg, kTag);
  // R counts one more than the records to pass over: R = 1 skips none, R = 3 skips two.
  for (int32_t i = 1; i < r; ++i) {
    if (!GetRecBuf(f, 0, 1, fujitsu, parts, msg)) return Fail(msg, kTag);
  }

  // E: the name.
  std::string text;
  if (!ReadTextRecord(f, fujitsu, info.HeaderNameLen, text, msg)) return Fail(msg, kTag);
  details.V3Name = FilterName(text).substr(0, kV3NameKept);

  // F: type, storage and sizes.
  if (!GetRecBuf(f, fmt::kDescTypeWidth + fmt::kDescStorageWidth + fmt::kInt32Size, 1, fujitsu,
                 parts, msg)) {
    return Fail(msg, kTag);
  }
  ReadCursor fc(parts.fixed);
  details.V3Type = FilterName(fc.ReadText(fmt::kDescTypeWidth));
  details.V3Storage = FilterName(fc.ReadText(fmt::kDescStorageWidth));
  const int32_t ndims = fc.ReadInt32();
  // Checked before ndims is used as a count: a negative value cast to size_t would spoil the
  // length test below, and one that is too large would run past the size arrays.
  if (ndims < 0 || ndims > fmt::kMaxLabelledDims) {
    return FailWith(msg,
                    "Number of dimensions " + std::to_string(ndims) + " outside 0.." +
                        std::to_string(fmt::kMaxLabelledDims),
                    kTag);
  }
  // Three dimensions need 24 bytes of sizes. A longer record is accepted and its extra bytes are
  // not looked at.
  if (parts.elements.size() < static_cast<size_t>(ndims) * fmt::kInt64Size) {
    return FailWith(msg, "V3 sizes record too short", kTag);
  }
  details.V3NDims = ndims;
  // The slots count from 1, and those past ndims are set to 1 so that nothing stale stays in them.
  // A 4 by 3 header gives 4, 3, 1, 1 and so on.
  for (int k = 1; k <= fmt::kMaxLabelledDims; ++k) {
    int64_t size = 1;
    if (k <= ndims) {
      size = Int64At(parts.elements, static_cast<size_t>(k - 1));
      // Sizes become the 32-bit sizes of the version-1 form.
      if (size < 0 || size > std::numeric_limits<int32_t>::max()) {
        return FailWith(msg,
                        "Dimension " + std::to_string(k) + " size " + std::to_string(size) +
                            " outside 0.." +
                            std::to_string(std::numeric_limits<int32_t>::max()),
                        kTag);
      }
    }
    details.V3Dims64[k] = size;
    details.V3Dims[k] = static_cast<int32_t>(size);
  }

  // G: the long name; H: one kept integer.
  if (!ReadTextRecord(f, fujitsu, info.LongNameLen, text, msg)) return Fail(msg, kTag);
  details.V3LongName = FilterName(text).substr(0, kV3LongNameKept);
  if (!GetRecBufInts(f, 1, fujitsu, ints, msg)) return Fail(msg, kTag);
  info.LastRecInt = ints[0];
  // R + 7 is the number of records in the block: A to D make 4, the skipped ones R - 1, and E to H
  // another 4. The sum is formed in 64 bits and capped, since R may be close to the 32-bit
  // maximum.
  info.NInfoRecs = static_cast<int32_t>(
      std::min<int64_t>(int64_t{r} + 7, std::numeric_limits<int32_t>::max()));
  return true;
}

// Applies limits tighter than those ReadHAV3Info reads with, so a block can be read without error
// and still be refused here. v1_type is reset to the unset code first and stays so on failure.
bool CouldBeV1Header(const TV3Details& details, const TV3Info& info, std::string& v1_type,
                     std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "CouldBeV1Header";
  v1_type = std::string(kUnsetTypeCode);
  const std::string& code = details.V3Type;
  if (Exceeds("Longname length", info.LongNameLen, 70, msg) ||
      Exceeds("Coefficient name length", info.CoefNameLen, 12, msg) ||
      Exceeds("Set name length", info.SetNameLen, 12, msg) ||
      Exceeds("Set element length", info.ElementNameLen, 12, msg) ||
      Exceeds("Number of dimensions", details.V3NDims, 17, msg)) {
    return Fail(msg, kTag);
  }
  // The type is tested first, so the limit of 2 binds integer codes alone; a real array of 5
  // dimensions goes on.
  if (IsIntType(code) && Exceeds("Number of dimensions", details.V3NDims, 2, msg)) {
    return Fail(msg, kTag);
  }
  if (IsCharType(code)) return FailWith(msg, "v3 string type not yet supported", kTag);
  // The table row chooses the result, and a row whose v1_form is kUnknown is refused just like a
  // code that is not in the table.
  const HeaderKind v1 = Traits(KindOfTypeCode(code)).v1_form;
  if (v1 == HeaderKind::kUnknown) {
    return FailWith(msg, "unrecognized v3 data type \"" + code + "\"", kTag);
  }
  v1_type = std::string(CodeOf(v1));
  return true;
}

// Expects V3Details as ReadHAV3Info left it. The start and sizes records are checked and the
// vector allocated before any values are read; the data records then fill it from front to back.
bool ReadV3Data(RecFile& f, bool fujitsu, THeadRecz* head, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "ReadV3Data";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  const TV3Details& details = h.V3Details;
  const std::string& code = details.V3Type;
  if (IsCharType(code)) return FailWith(msg, "IsChar not implemented here yet", kTag);
  const bool integers = IsIntType(code);
  const bool doubles = IsDoubleType(code);

  RecParts parts;
  if (!GetRecBuf(f, 0, 1, fujitsu, parts, msg)) return Fail(msg, kTag);
  // With an element size of 1, parts.count is the number of bytes in the record.
  if (parts.count != 4) return FailWith(msg, "Expect 4 bytes start of V3 1C data", kTag);

  // The sizes the data announce must be the description's: the staging
  // vector is sized by them and later copied into an array of the
  // description's shape.
  if (!GetRecBuf(f, fmt::kInt64Size + fmt::kInt32Size, 1, fujitsu, parts, msg)) {
    return Fail(msg, kTag);
  }
  int32_t n = 0;
  // n follows the unused 64-bit integer. It is copied out bytewise because the record buffer need
  // not be aligned for an int32_t.
  std::memcpy(&n, parts.fixed.subspan(fmt::kInt64Size).data(), sizeof n);
  // n is matched with V3NDims first, and that is already known to lie within 0..15, so the cast
  // that follows cannot see a negative number.
  bool same = n == details.V3NDims && parts.elements.size() >= static_cast<size_t>(n) * 8;
  int64_t count = 1;
  for (int k = 1; same && k <= n; ++k) {
    const int64_t size = Int64At(parts.elements, static_cast<size_t>(k - 1));
    same = size == details.V3Dims64[k];
    // Sizes that fit 32 bits one by one can still overflow together: three of about 2^31 make
    // 2^93. No dimensions leave count at 1, and a zero size makes it 0.
    if (same && __builtin_mul_overflow(count, size, &count)) {
      return FailWith(msg, "V3 data sizes overflow", kTag);
    }
  }
  if (!same) return FailWith(msg, "V3 data sizes differ from the header description", kTag);

  const int32_t limit = integers ? kMaxLongInt : kMaxSingle;
  // Must come before count is narrowed to int32_t for the allocation.
  if (ExceedsLimit(count, limit, integers ? "MaxLongInt" : "MaxSingle", msg)) {
    return Fail(msg, kTag);
  }
  const auto n_values = static_cast<int32_t>(count);
  // Integers take the single-precision width too, both being 4 bytes in the file.
  const size_t value_size = doubles ? fmt::kDoubleSize : fmt::kSingleSize;
  const std::string what = "header " + har_reader_detail::ShownName(h.Name) + ", V3 data";
  // Staged values take 4 bytes whatever the code, since doubles are narrowed on the way in. The
  // extra one covers the unused slot 0 of the real vector: 10 values are priced at 44 bytes.
  if (!har_reader_detail::ReserveReadMemory(f, (count + 1) * 4)) {
    return FailWith(msg, "Not enough memory for vector length " + std::to_string(count), kTag);
  }
  // Version-3 data hold every value in order: values the rest of the file
  // cannot hold are damage, refused before anything is allocated for them.
  if (count * static_cast<int64_t>(value_size) > f.RemainingBytes()) {
    return FailWith(msg,
                    what + ": " + std::to_string(count) + " values need " +
                        std::to_string(count * static_cast<int64_t>(value_size)) +
                        " bytes, but the file has only " + std::to_string(f.RemainingBytes()) +
                        " bytes left",
                    kTag);
  }

  if (integers) {
    if (!AllocLongIntVec(h.V3IntData, n_values, msg)) return Fail(msg, kTag);
  } else if (!AllocSingleVec(h.V3RealData, n_values, msg)) {
    return Fail(msg, kTag);
  }

  har_reader_detail::Countdown countdown;
  int64_t stored = 0;
  // The countdown ends the loop, not the number of values stored, so at least one data record is
  // read even when count is 0.
  for (;;) {
    if (!GetRecBuf(f, 3 * fmt::kInt64Size, value_size, fujitsu, parts, msg)) {
      return Fail(msg, kTag);
    }
    const int64_t counter = Int64At(parts.fixed, 0);
    const int64_t here = Int64At(parts.fixed, 1);
    // The announced number must equal the elements really present, so the copies below cannot read
    // past the record.
    if (here != parts.count) return FailWith(msg, "V3 data record wrong length", kTag);
    // Keeps the copy inside the staging vector: with 8 of 10 values stored, a record of 3 is
    // refused. Subtracting from count avoids the overflow that stored + here could have.
    if (here > count - stored) {
      return FailWith(msg, "More than " + std::to_string(count) + " values in V3 data", kTag);
    }
    if (!countdown.Take(counter, what, msg)) return Fail(msg, kTag);
    const auto n_here = static_cast<size_t>(here);
    const auto at = static_cast<size_t>(stored);
    // An empty record may arrive when the vector is already full or has no values, where taking
    // the address of slot at would index past its end.
    if (n_here == 0) {
      // nothing to store
    } else if (integers) {
      std::memcpy(&h.V3IntData[at], parts.elements.data(), n_here * sizeof(int32_t));
    } else if (doubles) {
      for (size_t i = 0; i < n_here; ++i) {
        double v = 0.0;
        std::memcpy(&v, parts.elements.subspan(i * sizeof v, sizeof v).data(), sizeof v);
        h.V3RealData[at + 1 + i] = har_reader_detail::ToSingle(v);
      }
    } else {
      std::memcpy(&h.V3RealData[at + 1], parts.elements.data(), n_here * sizeof(float));
    }
    stored += here;
    if (countdown.Done()) break;
  }
  // Too many values were refused in the loop, so a difference here means too few: records of 4 and
  // 5 values against a count of 10 stop here with 9.
  if (stored != count) {
    return FailWith(msg,
                    what + ": the records hold " + std::to_string(stored) + " values, the sizes " +
                        std::to_string(count),
                    kTag);
  }
  return true;
}

// Needs the staging vector from ReadV3Data and, for integers, NRows and NCols already set in the
// header. The values are copied, and the staging vector is left in place.
bool TransferV3Data(RecFile& f, THeadRecz* head, std::string_view v1_type, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "TransferV3Data";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  const TV3Details& details = h.V3Details;
  const std::string& code = details.V3Type;
  const bool integers = IsIntType(code);
  if (!integers && !IsRealType(code) && !IsDoubleType(code)) {
    return FailWith(msg, "Not implemented here", kTag);
  }
  if (details.V3NDims > fmt::kMaxDims) return FailWith(msg, "Too many dimensions", kTag);
  TDims7 dims = OnesDims7();
  // Dimension k goes to slot 8 - k, so a 4 by 3 array has dims[7] = 4 and dims[6] = 3, with the
  // other slots as OnesDims7 gave them. An eighth dimension would land in slot 0, hence the limit
  // above.
  for (int k = 1; k <= details.V3NDims; ++k) dims[8 - k] = details.V3Dims[k];

  if (integers || KindOfCode(v1_type) == HeaderKind::kIntMatrix) {
    if (!har_reader_detail::ReserveReadMemory(
            f, har_reader_detail::SatProduct({h.NRows, h.NCols, 4}))) {
      return FailWith(msg,
                      "Not enough memory for array size " + std::to_string(h.NRows) +
                          " rows and " + std::to_string(h.NCols) + " columns",
                      kTag);
    }
    if (!AllocIntArr(h.IntData, h.NRows, h.NCols, msg)) return Fail(msg, kTag);
    // A null IntData gives an empty destination, so n becomes 0 and nothing is copied.
    const std::span<int32_t> dest = h.IntData ? h.IntData->Values() : std::span<int32_t>{};
    const size_t n = std::min(dest.size(), h.V3IntData.size());
    std::copy_n(h.V3IntData.begin(), n, dest.begin());
    return true;
  }

  const TArr7MemoryKB need = Arr7MemoryKB(dims, ArrElemSize(ArrElemType::kReal));
  if (!har_reader_detail::ReserveReadMemoryKB(f, need.Total)) {
    return FailWith(msg, "Not enough memory for Real array size (" + DimsText(dims, 7) + ")",
                    kTag);
  }
  if (!AllocRealMat7(h.HeadMat, dims, msg)) return Fail(msg, kTag);
  const std::span<float> dest = h.HeadMat.Values();
  // The staging vector holds the values in slots 1..count.
  const size_t staged = h.V3RealData.empty() ? 0 : h.V3RealData.size() - 1;
  // Taking the smaller length keeps the loop inside both arrays if their sizes differ.
  const size_t n = std::min(dest.size(), staged);
  for (size_t i = 0; i < n; ++i) {
    har_reader_detail::StoreChecked(h.V3RealData[i + 1], dest[i], h.HeadMat.NBadValues);
  }
  return true;
}

bool TransferV3Data(THeadRecz* head, std::string_view v1_type, std::string& msg) {
  // A fresh RecFile stands in for the source file. It is used for pricing memory, not for reading
  // records.
  RecFile no_read;
  return TransferV3Data(no_read, head, v1_type, msg);
}

}  // namespace olsfit
