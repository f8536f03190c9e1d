// Real arrays: the choice between FULL and SPSE, the description and
// labelling, and the data records of either form.

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "har/har_format.h"
#include "har/har_writer.h"
#include "har/har_writer_internal.h"
#include "har/header_kind.h"
#include "recordfile/ptrarith.h"
#include "recordfile/record_writer.h"
#include "support/message.h"

namespace olsfit {
namespace {

namespace fmt = har_format;

using Sizes = std::array<int32_t, 8>;  // [1..7]: sizes in file order; [0] unused

// d1..d7 of a header: dimension k is held in slot 8 - k.
Sizes FileOrderSizes(const THeadRecz& head) {
  // Slot 0 stays 0, so indexes match the 1-based dimension numbers used in the record layouts.
  // File dimension 1, the fastest varying one, comes from Dims[7], and dimension 7 from Dims[1].
  Sizes d{};
  for (int k = 1; k <= 7; ++k) d[static_cast<size_t>(k)] = head.Dims[8 - k];
  return d;
}

bool IsDoubleHead(const THeadRecz& head) { return IsDoubleArray(KindOf(head)); }

// round(100 × part / whole) with halves to even, in exact integer arithmetic.
int64_t RoundedPercent(int64_t part, int64_t whole) {
  // With whole = 200, part = 1 gives q = 0 and a rest of exactly half, and the even 0 stays; part
  // = 3 gives q = 1 with the same rest, and the odd 1 becomes 2. whole must not be zero;
  // ChooseSparse returns for an empty array before calling.
  const int64_t scaled = 100 * part;
  int64_t q = scaled / whole;
  const int64_t twice_rest = 2 * (scaled % whole);
  if (twice_rest > whole || (twice_rest == whole && q % 2 != 0)) ++q;
  return q;
}

// The element test shared with CountNonZeroes: a NaN is neither above nor
// below zero, so it is neither counted nor written.
bool IsNonZero(float v) { return v > 0.0f || v < 0.0f; }

// a × b × c, saturating at the largest int64 (sizes of arrays that were
// never allocated can overflow any fixed width).
int64_t SaturatedProduct(int64_t a, int64_t b, int64_t c) {
  int64_t product = 0;
  // Tested before multiplying, so that a zero or negative size yields 0 bytes even when the other
  // factors alone would overflow.
  if (a <= 0 || b <= 0 || c <= 0) return 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_mul_overflow(product, c, &product)) {
    return std::numeric_limits<int64_t>::max();
  }
  return product;
}

// Range record then value record of one FULL block. Tag " [WriteIt]".
bool WriteIt(RecFile& f, int32_t& counter, const std::array<int32_t, 15>& range,
             std::span<const float> values, std::string& msg) {
  std::array<int32_t, 15> ints = range;
  // Each block uses up two counter values, the range record taking the higher one. The caller's
  // counter is changed through the reference, so successive blocks keep counting down.
  ints[0] = counter--;
  if (!WriteRecBuf(f, PackInts<15>(ints), {}, /*fujitsu=*/true, msg)) return Fail(msg, "WriteIt");
  if (!WriteRecBuf(f, PackInts<1>({counter--}), std::as_bytes(values), /*fujitsu=*/true, msg)) {
    return Fail(msg, "WriteIt");
  }
  return true;
}

}  // namespace

void FillUnkSetNames(THeadRecz& head) {
  TREDetails& re = head.REDetails;
  for (int d = 1; d <= std::min(re.AcDim, 7); ++d) {
    if (re.StName[d].empty()) {
      // The placeholder is cut to the width of the set-name field in the labelling record, so the
      // name held in memory is the one that WriteOrgREData puts out.
      re.StName[d] = UnkSetName(head.Dims[8 - d]).substr(0, fmt::kSetNameWidth);
    }
  }
  re.StKnow = true;
}

bool ChooseSparse(THeadRecz& head, const HarWriteOptions& options, bool& sparse, std::string& msg) {
  msg.clear();
  sparse = false;
  const int32_t threshold = options.sparse_threshold_percent;
  // FULL is settled here without looking at the elements, so NNonZero and NTotal are not refreshed
  // on this path.
  if (threshold >= 100) return true;
  TMat7& mat = head.HeadMat;
  if (!CountNonZeroes(mat, msg)) return false;
  // An empty array goes FULL even with a threshold of 0 or less; this also keeps a zero divisor
  // away from RoundedPercent.
  if (mat.NTotal == 0) return true;
  // Positions in SPSE records are int32: a larger array can only go FULL.
  if (mat.NTotal > std::numeric_limits<int32_t>::max()) return true;
  if (threshold <= 0) {
    sparse = true;
    return true;
  }
  // The share is rounded before the strict comparison. With a threshold of 60 and 1000 elements,
  // 395 nonzeroes are 39.5 percent, rounded to the even 40, so the zero share is 60 and the array
  // goes FULL; 394 round to 39, the share is 61 and it goes SPSE.
  const int64_t zero_share = 100 - RoundedPercent(mat.NNonZero, mat.NTotal);
  sparse = zero_share > threshold;
  return true;
}

int64_t WrittenDataBytes(THeadRecz& head, const HarWriteOptions& options) {
  if (KindOf(head) == HeaderKind::kIntMatrix) {
    return SaturatedProduct(head.NRows, head.NCols, fmt::kInt32Size);
  }
  if (!head.IsRealHead) return 0;
  bool sparse = false;
  std::string msg;
  // The message is dropped and 0 returned, which lets CheckWriteGrowth pass; WriteRLData makes the
  // same choice again and reports the failure there.
  if (!ChooseSparse(head, options, sparse, msg)) return 0;
  const int64_t width = IsDoubleHead(head) ? fmt::kDoubleSize : fmt::kSingleSize;
  // Each nonzero costs a position and a value. The product cannot overflow, because ChooseSparse
  // picks SPSE only for arrays whose element count fits in int32.
  if (sparse) return head.HeadMat.NNonZero * (fmt::kInt32Size + width);
  // FULL is reckoned at single width whatever the kind, since WriteV1RealFull puts out singles
  // only. Record overheads are not included in either form.
  return SaturatedProduct(Arr7ElementCount(head.Dims), fmt::kSingleSize, 1);
}

bool CheckWriteGrowth(THeadRecz& head, int64_t floor_bytes, const HarWriteOptions& options,
                      std::string& msg) {
  msg.clear();
  if (head.FileBytes <= 0) return true;
  const int64_t written = WrittenDataBytes(head, options);
  // Dividing written, rather than multiplying FileBytes, avoids overflow when the size was
  // saturated. The division rounds down: for 20,000,000 bytes read, 320,000,015 still pass and
  // 320,000,016 are refused, provided they exceed floor_bytes.
  if (written <= floor_bytes || written / kMaxWriteGrowth <= head.FileBytes) return true;
  // Trailing blanks are cut from the name. For a name of blanks only, find_last_not_of returns
  // npos, npos + 1 wraps to 0 and the name comes out empty.
  const std::string name = std::string(head.Name.substr(0, head.Name.find_last_not_of(' ') + 1));
  msg = "Header " + name + " took " + std::to_string(head.FileBytes) +
        " bytes in the file it was read from, but would be written as " +
        std::to_string(written) + " bytes, more than " + std::to_string(kMaxWriteGrowth) +
        " times as many: nothing is written, so that a small input never becomes a huge output";
  if (head.IsRealHead) {
    const int64_t elements = Arr7ElementCount(head.Dims);
    msg += " (an array of " + std::to_string(elements) + " elements";
    // The element count is looked at first because it rules out SPSE whatever the threshold;
    // blaming the setting would then mislead the user.
    if (elements > std::numeric_limits<int32_t>::max()) {
      msg += ", too many to be stored sparse";
    } else if (options.sparse_threshold_percent >= 100) {
      msg += ", stored in full as the setting UseSparse=0 asks";
    }
    msg += ")";
  }
  return false;
}

bool WriteRLData(RecFile& f, THeadRecz& head, const HarWriteOptions& options, std::string& msg) {
  constexpr std::string_view kTag = "WriteRLData";
  msg.clear();
  bool sparse = false;
  // The choice must come first: WriteRealStart writes StorageMethod into the description, and
  // WriteRealSparse announces the NNonZero counted here.
  if (!ChooseSparse(head, options, sparse, msg)) return Fail(msg, kTag);
  head.StorageMethod = sparse ? fmt::kStorageSparse : fmt::kStorageFull;
  if (!WriteRealStart(f, head, msg)) return Fail(msg, kTag);
  const bool ok = sparse ? WriteRealSparse(f, head, msg) : WriteV1RealFull(f, head, msg);
  if (!ok) return Fail(msg, kTag);
  return true;
}

bool WriteRealStart(RecFile& f, const THeadRecz& head, std::string& msg) {
  constexpr std::string_view kTag = "WriteRealStart";
  msg.clear();
  // Both checks precede the name record, so a header refused by them leaves no partial records in
  // the file.
  if (!head.HeadMat.HasRoot()) return FailWith(msg, "HeadMat.Root=nil", kTag);
  // The data walks take the array's extent from the header's sizes.
  if (head.HeadMat.Dims != head.Dims) {
    return FailWith(msg, "HeadMat sizes differ from the header's", kTag);
  }
  if (!WriteNameRecord(f, head.Name, msg)) return Fail(msg, kTag);
  const Sizes d = FileOrderSizes(head);
  // Slot 0 holds the leading integer of the description and slots 1 to 7 the sizes in file order.
  std::array<int32_t, 8> ints{fmt::kDescFirstIntArray};
  for (int k = 1; k <= 7; ++k) ints[static_cast<size_t>(k)] = d[static_cast<size_t>(k)];

  std::string refusal;
  // refusal is only a sink for the reason; it never reaches msg. Once the labelling is accepted,
  // however, a failure of CheckSetSizes fails the whole header instead of falling back to the
  // unlabelled form.
  if (ValidREDetails(&head, refusal)) {
    if (!CheckSetSizes(&head, msg) ||
        !WriteDesc(f, head.HeadType, head.StorageMethod, ints, head.LongName, msg) ||
        !WriteOrgREData(f, head, msg)) {
      return Fail(msg, kTag);
    }
    return true;
  }
  // Labelling that cannot be written is dropped, not the header; a header
  // whose type has no unlabelled form goes out as single-precision "RL".
  const HeaderKind plain = Traits(KindOf(head)).unlabelled_form;
  const std::string_view type =
      CodeOf(plain == HeaderKind::kUnknown ? HeaderKind::kRealArray : plain);
  if (!WriteDesc(f, type, head.StorageMethod, ints, head.LongName, msg)) return Fail(msg, kTag);
  return true;
}

bool WriteOrgREData(RecFile& f, const THeadRecz& head, std::string& msg) {
  constexpr std::string_view kTag = "WriteOrgREData";
  msg.clear();
  const TREDetails& re = head.REDetails;
  const Sizes d = FileOrderSizes(head);
  // Both counts are clamped because they drive the loops below, which index the per-dimension
  // arrays and fill a buffer sized for kMaxDims entries.
  const int acdim = std::clamp(re.AcDim, 0, fmt::kMaxDims);
  const int neltrd = std::clamp(re.NEltrd, 0, fmt::kMaxDims);

  // Checked for each known dimension before anything is written, since the lists are dereferenced
  // only after the labelling record is already out.
  for (int k = 1; k <= acdim; ++k) {
    if (re.RDelst[k] == fmt::kStatusKnown && head.SetElements[8 - k] == nullptr) {
      return FailWith(msg, "nil SetElements for i=" + std::to_string(k), kTag);
    }
  }
  // A set's list is written once, at its first 'k' dimension; the reader
  // copies it to the later ones.
  std::array<bool, 8> needs_list{};
  int32_t lists = 0;
  for (int k = 1; k <= acdim; ++k) {
    if (re.RDelst[k] != fmt::kStatusKnown) continue;
    bool seen = false;
    // Only earlier known dimensions with exactly the same set name count as a repeat. Three known
    // dimensions with sets COM, REG, COM give lists = 2, with lists needed for dimensions 1 and 2.
    for (int e = 1; e < k && !seen; ++e) {
      seen = re.RDelst[e] == fmt::kStatusKnown && re.StName[e] == re.StName[k];
    }
    if (!seen) {
      needs_list[static_cast<size_t>(k)] = true;
      ++lists;
    }
  }

  // The size is that of the largest labelling, with all dimensions and element names present. Only
  // the part actually filled, cursor.Written(), goes into the record.
  std::array<std::byte, 4 + 4 + 4 + fmt::kCoefNameWidth + 4 +
                            fmt::kMaxDims * (fmt::kSetNameWidth + 1 + 4) + 4 +
                            fmt::kMaxDims * fmt::kElementNameWidth>
      rec{};
  WriteCursor cursor(rec);
  cursor.WriteInt32(lists);
  cursor.WriteLogical(re.AcDmKn);
  cursor.WriteInt32(acdim);
  cursor.WriteText(re.CoefName, fmt::kCoefNameWidth);
  cursor.WriteLogical(re.StKnow);
  // All set names come first, then all status characters, then all element numbers; interleaving
  // them per dimension would change the record layout.
  for (int k = 1; k <= acdim; ++k) cursor.WriteText(re.StName[k], fmt::kSetNameWidth);
  for (int k = 1; k <= acdim; ++k) cursor.WriteChar(re.RDelst[k]);
  for (int k = 1; k <= acdim; ++k) cursor.WriteInt32(re.ElNo[k]);
  cursor.WriteInt32(neltrd);
  for (int j = 1; j <= neltrd; ++j) cursor.WriteText(re.EltNam[j], fmt::kElementNameWidth);
  if (!WriteRecBuf(f, {}, cursor.Written(), /*fujitsu=*/true, msg)) return Fail(msg, kTag);

  // The lists follow in dimension order, and their number must equal the count announced at the
  // start of the labelling record.
  for (int k = 1; k <= acdim; ++k) {
    if (!needs_list[static_cast<size_t>(k)]) continue;
    if (!WriteStringList(f, *head.SetElements[8 - k], d[static_cast<size_t>(k)],
                         fmt::kElementNameWidth, msg)) {
      return Fail(msg, kTag);
    }
  }
  return true;
}

bool WriteV1RealFull(RecFile& f, const THeadRecz& head, std::string& msg) {
  constexpr std::string_view kTag = "WriteV1RealFull";
  msg.clear();
  if (IsDoubleHead(head)) return FailWith(msg, "WriteDouble not expected here", kTag);
  const Sizes d = FileOrderSizes(head);
  int64_t total = 1;
  for (int k = 1; k <= 7; ++k) total *= std::max(d[static_cast<size_t>(k)], 0);

  // An array without elements still gets one complete set of records, counted 3, 2, 1: the sizes,
  // the ranges and a value record holding only its counter. A dimension of size 0 shows the range
  // 1 to 0.
  if (total <= 0) {
    std::array<int32_t, 15> range{2};
    for (int k = 1; k <= 7; ++k) {
      range[static_cast<size_t>(2 * k - 1)] = 1;
      range[static_cast<size_t>(2 * k)] = d[static_cast<size_t>(k)];
    }
    if (!WriteRecBuf(f, PackInts<9>({3, 7, d[1], d[2], d[3], d[4], d[5], d[6], d[7]}), {},
                     /*fujitsu=*/true, msg) ||
        !WriteRecBuf(f, PackInts<15>(range), {}, /*fujitsu=*/true, msg) ||
        !WriteRecBuf(f, PackInts<1>({1}), {}, /*fujitsu=*/true, msg)) {
      return Fail(msg, kTag);
    }
    return true;
  }

  // Blocks hold all of dimensions 1..u-1, a run of at most G indexes of
  // dimension u and one index of each higher dimension: at most 7000 values,
  // and, since dimension 1 varies fastest in memory too, one contiguous run
  // of the array.
  const int64_t kBlock = fmt::kFullValuesPerBlock;
  // For sizes 100 × 200 × 3, the rest 1, dimension 1 fits whole (v = 100), but 20000 values do
  // not, so u = 2. Then g = 70 and h = 3, with runs 1-70, 71-140 and 141-200, and j_count = 3. v
  // never exceeds kBlock, so g is at least 1.
  int u = 1;
  int64_t v = 1;  // d1 × ... × d(u-1)
  while (u < 7 && v * d[static_cast<size_t>(u)] <= kBlock) {
    v *= d[static_cast<size_t>(u)];
    ++u;
  }
  const int64_t du = d[static_cast<size_t>(u)];
  const int64_t g = std::min(kBlock / v, du);
  const int64_t h = (du + g - 1) / g;
  int64_t j_count = 1;
  for (int k = u + 1; k <= 7; ++k) j_count *= d[static_cast<size_t>(k)];

  // One record for the sizes and two for each block: 2 × 3 × 3 + 1 = 19 in the example above.
  // Counting down from there, the last value record carries 1.
  int32_t counter = static_cast<int32_t>(2 * h * j_count + 1);
  if (!WriteRecBuf(f, PackInts<9>({counter, 7, d[1], d[2], d[3], d[4], d[5], d[6], d[7]}), {},
                   /*fujitsu=*/true, msg)) {
    return Fail(msg, kTag);
  }
  --counter;

  const std::span<const float> values = head.HeadMat.Values();
  std::array<int32_t, 15> range{};
  // Dimensions below u are covered whole by each block, so their ranges are set once and stay
  // fixed.
  for (int k = 1; k < u; ++k) {
    range[static_cast<size_t>(2 * k - 1)] = 1;
    range[static_cast<size_t>(2 * k)] = d[static_cast<size_t>(k)];
  }
  std::array<int32_t, 8> index{};  // current indexes of dimensions u+1..7
  for (int k = u + 1; k <= 7; ++k) index[static_cast<size_t>(k)] = 1;
  const int64_t chunk = v * du;  // values of one index combination above u
  for (int64_t j = 0; j < j_count; ++j) {
    for (int k = u + 1; k <= 7; ++k) {
      range[static_cast<size_t>(2 * k - 1)] = index[static_cast<size_t>(k)];
      range[static_cast<size_t>(2 * k)] = index[static_cast<size_t>(k)];
    }
    for (int64_t a = 1; a <= du; a += g) {
      const int64_t b = std::min(a + g - 1, du);
      range[static_cast<size_t>(2 * u - 1)] = static_cast<int32_t>(a);
      range[static_cast<size_t>(2 * u)] = static_cast<int32_t>(b);
      // In the 100 × 200 × 3 example chunk is 20000, so the block with j = 1 and a = 71 starts at
      // offset 20000 + 70 × 100 = 27000 and holds 7000 values.
      const auto block = values.subspan(static_cast<size_t>(j * chunk + (a - 1) * v),
                                        static_cast<size_t>((b - a + 1) * v));
      if (!WriteIt(f, counter, range, block, msg)) return Fail(msg, kTag);
    }
    // Next combination of the higher indexes, column-major.
    for (int k = u + 1; k <= 7; ++k) {
      if (++index[static_cast<size_t>(k)] <= d[static_cast<size_t>(k)]) break;
      index[static_cast<size_t>(k)] = 1;
    }
  }
  return true;
}

bool WriteRealSparse(RecFile& f, const THeadRecz& head, std::string& msg) {
  constexpr std::string_view kTag = "WriteRealSparse";
  msg.clear();
  const bool doubles = IsDoubleHead(head);
  const int32_t width = doubles ? fmt::kDoubleSize : fmt::kSingleSize;
  // Taken from the earlier count, not recounted. It must match what the loop below finds with
  // IsNonZero, or the announced total and the record counters would be wrong.
  const int64_t nnz = head.HeadMat.NNonZero;

  std::array<std::byte, fmt::kSparseStartPadding> blanks{};
  blanks.fill(std::byte{' '});
  if (!WriteRecBuf(f, PackInts<3>({static_cast<int32_t>(nnz), fmt::kSparseIntWidth, width}),
                   blanks, /*fujitsu=*/true, msg)) {
    return Fail(msg, kTag);
  }
  // With no nonzeroes one data record is still written, with counter 1, total 0 and 0 entries.
  if (nnz <= 0) {
    if (!WriteRecBuf(f, PackInts<3>({1, 0, 0}), {}, /*fujitsu=*/true, msg)) {
      return Fail(msg, kTag);
    }
    return true;
  }

  constexpr int32_t kPer = fmt::kSparseValuesPerRecord;
  // Rounded up, so a partly filled last record is counted and the final one carries 1.
  auto counter = static_cast<int32_t>((nnz + kPer - 1) / kPer);
  // One reused record body: the positions, then the values.
  std::array<int32_t, kPer> positions{};
  std::array<float, kPer> singles{};
  // Sized for the widest entry, a 4-byte position with an 8-byte value; singles use less of it.
  std::vector<std::byte> body(static_cast<size_t>(kPer) * (4 + 8));
  int32_t taken = 0;
  // Entries are gathered before writing because the record opens with its entry count and holds
  // all positions ahead of the values. Resetting taken makes the buffers ready for the next
  // record.
  const auto flush = [&]() {
    WriteCursor cursor(body);
    for (int32_t i = 0; i < taken; ++i) cursor.WriteInt32(positions[static_cast<size_t>(i)]);
    for (int32_t i = 0; i < taken; ++i) {
      const float x = singles[static_cast<size_t>(i)];
      if (doubles) {
        cursor.WriteDouble(static_cast<double>(x));
      } else {
        cursor.WriteSingle(x);
      }
    }
    const bool ok = WriteRecBuf(f, PackInts<3>({counter, static_cast<int32_t>(nnz), taken}),
                                cursor.Written(), /*fujitsu=*/true, msg);
    --counter;
    taken = 0;
    return ok;
  };

  const std::span<const float> values = head.HeadMat.Values();
  for (size_t i = 0; i < values.size(); ++i) {
    if (!IsNonZero(values[i])) continue;
    // Positions are 1-based and follow memory order. The cast is exact because ChooseSparse
    // refuses SPSE for arrays beyond the int32 range.
    positions[static_cast<size_t>(taken)] = static_cast<int32_t>(i + 1);
    singles[static_cast<size_t>(taken)] = values[i];
    if (++taken == kPer && !flush()) return Fail(msg, kTag);
  }
  // Writes the remainder; when the nonzeroes fill the last record exactly, taken is 0 and no empty
  // record follows.
  if (taken > 0 && !flush()) return Fail(msg, kTag);
  return true;
}

}  // namespace olsfit
