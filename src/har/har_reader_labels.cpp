// The labelling of real arrays and the string lists ("1C" data and element
// names).
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "har/har_format.h"
#include "har/har_reader.h"
#include "har/har_reader_internal.h"
#include "har/header_kind.h"
#include "recordfile/ptrarith.h"
#include "recordfile/record_reader.h"
#include "support/memory.h"
#include "support/message.h"

namespace olsfit {

namespace fmt = har_format;
using har_reader_detail::FilterName;

namespace {

// Field lengths of the "Long" copies of names kept from the labelling.
constexpr size_t kLongNameKept = 40;

// Only the letters A to Z are folded, so the result does not depend on the locale, and bytes
// outside ASCII must match exactly.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The fields of the labelling record, read into head->REDetails.
bool ReadLabellingRecord(RecFile& f, bool fujitsu, THeadRecz& h, int32_t& sets_to_read,
                         std::string& msg) {
  // The widths of the name fields come from V3Info whatever the header's version, so V3Info must
  // be filled in before this record is read.
  const TV3Info& info = h.V3Info;
  TREDetails& re = h.REDetails;
  RecParts parts;
  if (!GetRecBuf(f, 0, 1, fujitsu, parts, msg)) return false;
  ReadCursor cur(parts.elements);
  const auto too_short = [&msg] {
    msg = "Labelling record too short";
    return false;
  };

  // The reads follow the order of the fields in the record, and each one moves the cursor on.
  // Running past the end is asked about with Overrun after a group of reads, before a count from
  // that group is put to use.
  sets_to_read = cur.ReadInt32();
  re.AcDmKn = cur.ReadLogical();
  re.AcDim = cur.ReadInt32();
  if (cur.Overrun()) return too_short();
  // AcDim bounds the loops below, which index the Long arrays from 1 to AcDim. Both limits must
  // therefore be checked before the first of those loops.
  if (re.AcDim < 0) {
    msg = "AcDim too small=" + std::to_string(re.AcDim) + " but min is 0";
    return false;
  }
  if (re.AcDim > fmt::kMaxLabelledDims) {
    msg = "AcDim too large=" + std::to_string(re.AcDim) + " but max is " +
          std::to_string(fmt::kMaxLabelledDims);
    return false;
  }
  const int32_t ac_dim = re.AcDim;
  // A negative length is taken as 0; cast directly to size_t it would become an enormous width.
  const auto width = [](int32_t len) { return static_cast<size_t>(std::max(len, 0)); };

  // The cursor consumes the whole field, but the cut to 40 characters comes after filtering, so
  // deleted characters do not use up any of the 40.
  re.LongCoefName = FilterName(cur.ReadText(width(info.CoefNameLen))).substr(0, kLongNameKept);
  re.CoefName = re.LongCoefName.substr(0, kMaxCoefName);
  re.StKnow = cur.ReadLogical();
  for (int d = 1; d <= ac_dim; ++d) {
    re.LongStName[d] = FilterName(cur.ReadText(width(info.SetNameLen))).substr(0, kLongNameKept);
    // The short arrays are filled for dimensions 1 to 7 only, while the Long ones take every
    // dimension the record announces.
    if (d <= 7) re.StName[d] = re.LongStName[d].substr(0, kMaxSetName);
  }
  for (int d = 1; d <= ac_dim; ++d) {
    re.LongRDelst[d] = cur.ReadChar();
    if (d <= 7) re.RDelst[d] = re.LongRDelst[d];
  }
  for (int d = 1; d <= ac_dim; ++d) {
    // Version-3 records hold element positions as 8-byte integers, others as 4-byte ones. Reading
    // the wrong size would shift every field after them.
    re.LongElNo[d] = h.IsV3 ? cur.ReadInt64() : cur.ReadInt32();
    // The short field keeps the low 32 bits, as the element position it is.
    if (d <= 7) re.ElNo[d] = static_cast<int32_t>(re.LongElNo[d]);
  }
  re.NEltrd = cur.ReadInt32();
  if (cur.Overrun()) return too_short();
  if (re.NEltrd < 0) {
    msg = "NEltrd too small=" + std::to_string(re.NEltrd) + " but min is 0";
    return false;
  }
  // Only a dimension of status 'e' has an element name, so there cannot be more names than
  // dimensions. The exact match with the statuses is checked in GetOrgREData.
  if (re.NEltrd > ac_dim) {
    msg = "NEltrd too large=" + std::to_string(re.NEltrd) + " but max is " +
          std::to_string(ac_dim);
    return false;
  }
  // Names are numbered by the order of the 'e' dimensions, not by dimension. With statuses k, e,
  // u, e, name 1 belongs to dimension 2 and name 2 to dimension 4.
  for (int j = 1; j <= re.NEltrd; ++j) {
    re.LongEltNam[j] =
        FilterName(cur.ReadText(width(info.ElementNameLen))).substr(0, kLongNameKept);
    if (j <= 7) re.EltNam[j] = re.LongEltNam[j].substr(0, kMaxSetName);
  }
  if (cur.Overrun()) return too_short();
  // The record holds exactly the fields its counts announce: bytes beyond
  // them mean a count was damaged.
  if (cur.Remaining() != 0) {
    msg = "Labelling record too long: " + std::to_string(cur.Remaining()) +
          " bytes after the fields its counts announce";
    return false;
  }
  return true;
}

}  // namespace

// Reads the labelling record at f's position and then the element lists that follow it, in
// dimension order. Dimension d of the file is kept in slot 8 - d of Dims and SetElements, so
// dimension 1 is slot 7 and dimension 3 is slot 5. Dims, V3Info and, for version 3, V3Dims64 must
// be set beforehand. After a failure the header keeps whatever had been filled in by then.
bool GetOrgREData(RecFile& f, bool fujitsu, THeadRecz* head, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "GetOrgREData";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  TREDetails& re = h.REDetails;
  // Lists of an earlier read must go first, since GetNamedStrings refuses a list that is not null.
  for (auto& list : h.SetElements) list.reset();
  re = TREDetails{};
  // These placeholders remain for dimensions beyond AcDim and for element names beyond NEltrd. The
  // switch below stops at AcDim, so it does not meet a placeholder status.
  for (int d = 1; d <= 7; ++d) {
    re.StName[d] = "?";
    re.RDelst[d] = '!';
    re.EltNam[d] = "#";
  }

  int32_t sets_to_read = 0;
  if (!ReadLabellingRecord(f, fujitsu, h, sets_to_read, msg)) return Fail(msg, kTag);

  int32_t sets_read = 0;
  int32_t n_elements = 0;  // 'e' dimensions met so far
  const int last = std::min(re.AcDim, 7);
  for (int d = 1; d <= last; ++d) {
    const int s = 8 - d;
    switch (re.RDelst[d]) {
      case fmt::kStatusKnown: {
        // Looks for the earliest known dimension of the same set, because the file holds the
        // element list of a set once. With sets REG, COM, REG, dimension 3 finds first_same = 1
        // and slot 5 takes the list in slot 7; nothing is read for it.
        int first_same = 0;
        for (int e = 1; e < d; ++e) {
          if (re.RDelst[e] == fmt::kStatusKnown && re.StName[e] == re.StName[d]) {
            first_same = e;
            break;
          }
        }
        if (first_same != 0) {
          // Dimensions of one set share its list: the same names, held once.
          h.SetElements[s] = h.SetElements[8 - first_same];
        } else {
          // V3Dims64 is indexed by the dimension itself, Dims by the reversed slot. The limit is
          // checked on the 64-bit count, before it is narrowed to 32 bits for the read.
          const int64_t count = h.IsV3 ? h.V3Details.V3Dims64[d] : h.Dims[s];
          if (ExceedsLimit(count, kMaxPtr, "MaxPtr", msg)) return Fail(msg, kTag);
          if (!har_reader_detail::GetNamedStrings(
                  f, h.SetElements[s], static_cast<int32_t>(count), h.V3Info.ElementNameLen,
                  h.IsV3, fujitsu,
                  "header " + har_reader_detail::ShownName(h.Name) +
                      ", element names of dimension " + std::to_string(d),
                  msg)) {
            return Fail(msg, kTag);
          }
          // Counts lists taken from the file, not dimensions: one that shares an earlier list adds
          // nothing. REG, COM, REG gives 2.
          ++sets_read;
        }
        // A shared list has the length of the first dimension that uses it, so a later dimension
        // of the same set must have the same size or its elements would not match the list.
        for (int e = 1; e < d; ++e) {
          if (re.RDelst[e] == fmt::kStatusKnown && re.StName[e] == re.StName[d] &&
              h.Dims[8 - e] != h.Dims[s]) {
            return FailWith(msg,
                            "Set " + re.StName[d] + " has 2 different sizes in same header. ",
                            kTag);
          }
        }
        break;
      }
      case fmt::kStatusUnknown:
        break;
      case fmt::kStatusNone:
        // From here on 'n' is handled as 'u', which lets TransferREData test for one status only.
        // LongRDelst keeps the status as read.
        re.RDelst[d] = fmt::kStatusUnknown;
        break;
      case fmt::kStatusElement: {
        // The count is also the index into EltNam. If the record announced too few names, the
        // placeholder "#" is picked up here, and the comparison with NEltrd below then fails the
        // read.
        ++n_elements;
        PStrVec one;
        if (!AllocPStrVec(one, 1, msg)) return Fail(msg, kTag);
        (*one)[1] = har_reader_detail::TrimTrailingBlanks(re.EltNam[n_elements]);
        h.SetElements[s] = std::move(one);
        break;
      }
      default:
        return FailWith(msg, "RDelst not k, e, u or n", kTag);
    }
  }
  // Names of 'e' dimensions beyond the seventh are counted too: NEltrd
  // announces the names of every dimension.
  int32_t j = 0;
  for (int d = 1; d <= re.AcDim; ++d) {
    if (re.LongRDelst[d] == fmt::kStatusElement) ++j;
  }
  if (j != re.NEltrd) {
    return FailWith(msg,
                    "neltrd mismatch: J=" + std::to_string(j) +
                        ",NEltrd=" + std::to_string(re.NEltrd),
                    kTag);
  }
  // Lists are read for the first seven dimensions only, so the announced number can be compared
  // only when there are no further dimensions.
  if (re.AcDim <= 7 && sets_read != sets_to_read) {
    return FailWith(msg, "SetsToRead mismatch", kTag);
  }
  return true;
}

// Carries the labelling over into NDim and SetNames, reversing the dimension order as for Dims. It
// relies on GetOrgREData having already turned status 'n' into 'u'.
void TransferREData(THeadRecz* head) {
  if (head == nullptr) return;
  THeadRecz& h = *head;
  TREDetails& re = h.REDetails;
  const int last = std::min(re.AcDim, 7);
  for (int d = 1; d <= last; ++d) {
    // A set name that merely equals the one UnkSetName gives for this size carries no information,
    // so it is cleared, whatever its case. This must precede the copy into SetNames below.
    if (re.RDelst[d] == fmt::kStatusUnknown &&
        EqualIgnoringCase(re.StName[d], UnkSetName(h.Dims[8 - d]))) {
      re.StName[d].clear();
    }
  }
  // NDim takes the full count, which may exceed 7, although SetNames is filled for at most seven
  // dimensions.
  h.NDim = re.AcDim;
  int32_t n_elements = 0;
  for (int d = 1; d <= last; ++d) {
    h.SetNames[8 - d] = re.StName[d];
    // A dimension fixed at one element shows that element's name instead of its set's. The running
    // count pairs the dimension with its name, as in GetOrgREData.
    if (re.RDelst[d] == fmt::kStatusElement) {
      ++n_elements;
      h.SetNames[8 - d] = re.EltNam[n_elements].substr(0, kMaxSetName);
    }
  }
}

// TransferREData runs only after a complete read, so a failure leaves NDim and SetNames as they
// were.
bool GetREData(RecFile& f, bool fujitsu, THeadRecz* head, std::string& msg) {
  msg.clear();
  if (!GetOrgREData(f, fujitsu, head, msg)) return Fail(msg, "GetREData");
  TransferREData(head);
  return true;
}

// ---------------------------------------------------------------------------
// String lists.

namespace {

// The records of a string list after the list was allocated; got counts the
// strings stored. what names the list in messages.
bool ReadStringRecords(RecFile& f, TStrVec& slots, int32_t count, int32_t width, bool version3,
                       bool fujitsu, std::string_view what, std::string& msg) {
  const auto uwidth = static_cast<size_t>(width);
  int32_t got = 0;
  har_reader_detail::Countdown countdown;
  // Two records precede the strings in version 3. The first must hold exactly 4 bytes; the second
  // is read only to move past it, and its contents are not used.
  if (version3) {
    RecParts start;
    if (!GetRecBuf(f, 0, 1, fujitsu, start, msg)) return false;
    if (start.count != 4) {
      msg = "Expected 4 bytes start of V3 1C data";
      return false;
    }
    RecParts sizes;
    if (!GetRecBuf(f, 0, 1, fujitsu, sizes, msg)) return false;
  }
  // At least one record is read even for a count of 0, which matches the single empty record
  // WriteStringList writes for an empty list.
  for (;;) {
    int64_t counter = 0;
    int64_t here = 0;
    std::span<const std::byte> strings;
    RecParts parts;
    if (version3) {
      // The fixed part starts with the records-remaining counter and the number of string bytes.
      // Only whole strings are taken: 50 bytes at width 12 give 4 strings from the first 48 bytes.
      if (!GetRecBuf(f, 3 * fmt::kInt64Size, 1, fujitsu, parts, msg)) return false;
      counter = har_reader_detail::Int64At(parts.fixed, 0);
      const int64_t byte_count = har_reader_detail::Int64At(parts.fixed, 1);
      if (byte_count < 0 || byte_count > parts.count) {
        msg = "V3 string record byte count " + std::to_string(byte_count) +
              " does not fit the record of " + std::to_string(parts.count) + " bytes";
        return false;
      }
      here = byte_count / width;
      strings = parts.elements.first(static_cast<size_t>(here) * uwidth);
    } else {
      // The element size is the string width here, so parts.count is a number of strings and can
      // be compared with the count in the fixed part.
      if (!GetRecBuf(f, fmt::kStringRecFixedSize, uwidth, fujitsu, parts, msg)) return false;
      counter = har_reader_detail::Int32At(parts.fixed, 0);
      const int32_t total = har_reader_detail::Int32At(parts.fixed, 1);
      here = har_reader_detail::Int32At(parts.fixed, 2);
      // Each record repeats the length of the whole list, not of its own share.
      if (total != count) {
        msg = "Expected " + std::to_string(count) + " strings in record, but found " +
              std::to_string(total);
        return false;
      }
      if (here != parts.count) {
        msg = "1C record wrong length";
        return false;
      }
      strings = parts.elements;
    }
    if (here * width > fmt::kMaxHarBuf) {
      msg = "Cannot read " + std::to_string(here) + " strings length " + std::to_string(width) +
            " (total size " + std::to_string(here * width) +
            ") since buffer size MaxHarBuf is set to just " + std::to_string(fmt::kMaxHarBuf);
      return false;
    }
    // Checked before anything is stored, since the slots were allocated for exactly count strings.
    if (here > count - got) {
      msg = "Too many strings in 1C record";
      return false;
    }
    if (!countdown.Take(counter, what, msg)) return false;
    for (int64_t i = 0; i < here; ++i) {
      // Slots are numbered from 1, so the count is raised before it serves as the index.
      ++got;
      slots[static_cast<size_t>(got)] =
          har_reader_detail::KeptString(strings.subspan(static_cast<size_t>(i) * uwidth, uwidth));
    }
    if (countdown.Done()) break;
  }
  // The loop cannot store more than count strings, so passing this test means the list is exactly
  // full.
  if (got < count) {
    msg = "Too few strings in 1C record";
    return false;
  }
  return true;
}

}  // namespace

bool GetHarStrings(RecFile& f, PStrVec& list, int32_t count, int32_t width, bool version3,
                   bool fujitsu, std::string& msg) {
  return har_reader_detail::GetNamedStrings(f, list, count, width, version3, fujitsu,
                                            "string list", msg);
}

// Checks the arguments, memory and remaining file size in turn, and only then allocates and reads.
// The list must be null on entry and is null again if reading its records fails.
bool har_reader_detail::GetNamedStrings(RecFile& f, PStrVec& list, int32_t count, int32_t width,
                                        bool version3, bool fujitsu, std::string_view what,
                                        std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "GetHarStrings";
  if (list) return FailWith(msg, kMsgExpectedNil, kTag);
  // A width of 0 would hold no string at all (and divides the version-3 byte
  // counts); it is refused before anything is allocated.
  if (count < 0 || width < 1) {
    return FailWith(msg,
                    "Cannot read " + std::to_string(count) + " strings length " +
                        std::to_string(width),
                    kTag);
  }
  // The whole list is priced; each record's strings meet the MaxHarBuf limit
  // on their own, so that a list split over several records reads back.
  if (!har_reader_detail::ReserveReadMemory(f, har_reader_detail::StringListBytes(count, width))) {
    return FailWith(msg,
                    "Not enough memory for " + std::to_string(count) + " strings length " +
                        std::to_string(width),
                    kTag);
  }
  // Every string takes its width in the file: a count the rest of the file
  // cannot hold is damage, refused before the list is allocated.
  const int64_t needed = int64_t{count} * width;
  // The product is formed in 64 bits, which two 32-bit factors cannot overflow. A count of 1000 at
  // width 12 needs 12000 bytes, leaving aside the records' own overhead.
  if (needed > f.RemainingBytes()) {
    return FailWith(msg,
                    std::string(what) + ": " + std::to_string(count) + " strings of length " +
                        std::to_string(width) + " need " + std::to_string(needed) +
                        " bytes, but the file has only " + std::to_string(f.RemainingBytes()) +
                        " bytes left",
                    kTag);
  }
  if (!AllocPStrVec(list, count, msg)) return Fail(msg, kTag);
  if (!ReadStringRecords(f, *list, count, width, version3, fujitsu, what, msg)) {
    // A partly filled list is dropped, so the caller never mistakes it for a complete one.
    list.reset();
    return Fail(msg, kTag);
  }
  return true;
}

// Reads the strings in the non-version-3 layout. NStrings and LenString must already be set from
// the description, and StringRec must still be null.
bool Get1CData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "Get1CData";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  if (KindOf(*head) != HeaderKind::kStrings) {
    return FailWith(msg, "Not a String Header", kTag);
  }
  if (!har_reader_detail::GetNamedStrings(
          f, head->StringRec, head->NStrings, head->LenString, false, fujitsu,
          "header " + har_reader_detail::ShownName(head->Name) + ", strings", msg)) {
    return Fail(msg, kTag);
  }
  return true;
}

}  // namespace olsfit
