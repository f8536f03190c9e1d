// The data records of each header kind.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "har/har_format.h"
#include "har/har_reader.h"
#include "har/har_reader_internal.h"
#include "har/header_kind.h"
#include "har/rdv3.h"
#include "recordfile/record_reader.h"
#include "support/display_text.h"
#include "support/memory.h"
#include "support/memory_mat7.h"
#include "support/message.h"

namespace olsfit {

namespace fmt = har_format;
using har_reader_detail::Int32At;

namespace {

// Data of a version-3 header (steps of ReadHeaderData).
bool ReadV3HeaderData(RecFile& f, THeadRecz& h, bool fujitsu, std::string& msg) {
  const std::string& code = h.V3Details.V3Type;
  // Only real, double and integer codes go on to the conversion. The test comes before ReadV3Data,
  // so another code is refused without its data being read.
  if (!IsRealType(code) && !IsDoubleType(code) && !IsIntType(code)) {
    msg = "Cannot convert this header " + h.Name + " type " + code + " to V1";
    return false;
  }
  if (!ReadV3Data(f, fujitsu, &h, msg)) return false;
  std::string v1_type;
  // CouldBeV1Header also yields v1_type, which TransferV3Data needs, so it must succeed first. Its
  // own reason in msg is replaced by a message naming the header.
  if (!CouldBeV1Header(h.V3Details, h.V3Info, v1_type, msg)) {
    msg = "Cannot convert this header " + h.Name + " to V1";
    return false;
  }
  if (!TransferV3Data(f, &h, v1_type, msg)) return false;
  // A type with sets takes its dimension count from the labelling. Without sets the count has to
  // be worked out from the sizes alone.
  if (HasSetsType(code)) {
    h.NDim = h.REDetails.AcDim;
  } else if (!FindNDim(h.Dims, h.NDim, msg)) {
    return false;
  }
  h.IsREHead = HasSetsType(code);
  h.NElements = 1;
  // Dimension k sits in Dims[8 - k], so Dims[7] = 3 and Dims[6] = 4 with NDim 2 give 3 x 4 = 12.
  // NDim 0 leaves the count at 1, and SatProduct caps an overflowing product instead of wrapping.
  for (int k = 1; k <= std::min(h.NDim, 7); ++k) {
    h.NElements = har_reader_detail::SatProduct({h.NElements, h.Dims[8 - k]});
  }
  h.IsRealHead = IsRealType(code) || IsDoubleType(code);
  return true;
}

// Prices a real array of the header's sizes against what the read has left
// (the tree-model estimate of the allocators), weighs it against the bytes
// left in the file (har_reader_internal.h: ReserveUnbackedElements), then
// allocates it. Each value takes value_size bytes in the file.
bool AllocHeadMat(RecFile& f, THeadRecz& h, const TDims7& dims, int64_t value_size,
                  std::string_view what, std::string& msg) {
  // The price is for single precision in memory, even when the file holds doubles. value_size
  // matters only for the comparison with the bytes left in the file.
  const TArr7MemoryKB need = Arr7MemoryKB(dims, ArrElemSize(ArrElemType::kReal));
  if (!har_reader_detail::ReserveReadMemoryKB(f, need.Total)) {
    msg = "Not enough memory for Real array size (" + DimsText(dims, 7) + ")";
    return false;
  }
  // An empty text means accepted. An array of 1000 singles with at least 4000 bytes left in the
  // file passes freely; with fewer left, all 1000 elements are charged to the allowance for arrays
  // the file cannot fill.
  msg = har_reader_detail::ReserveUnbackedElements(f, Arr7ElementCount(dims), value_size, what);
  if (!msg.empty()) return false;
  return AllocRealMat7(h.HeadMat, dims, msg);
}

// Reads "2I" or "2R" records into a column-major block of rows × cols
// values of 4 bytes (row index fastest, as the records hold them). Every
// record repeats the matrix's sizes, and the counters fall to 1.
template <class T>
bool ReadMatrixRecords(RecFile& f, bool fujitsu, const THeadRecz& h, std::span<T> values,
                       std::string_view kind, std::string& msg) {
  const int32_t rows = h.NRows;
  const int32_t cols = h.NCols;
  const std::string what =
      "header " + har_reader_detail::ShownName(h.Name) + ", " + std::string(kind) +
      " records";
  har_reader_detail::Countdown countdown;
  for (;;) {
    RecParts parts;
    // The integers of the fixed part are the counter, the matrix's rows and columns, then the
    // first and last row and the first and last column this record covers. The values follow as
    // parts.elements.
    if (!GetRecBuf(f, fmt::kMatrixRecFixedSize, sizeof(T), fujitsu, parts, msg)) return false;
    const int32_t counter = Int32At(parts.fixed, 0);
    const int32_t row1 = Int32At(parts.fixed, 3);
    const int32_t row2 = Int32At(parts.fixed, 4);
    const int32_t col1 = Int32At(parts.fixed, 5);
    const int32_t col2 = Int32At(parts.fixed, 6);
    // Widening before the subtraction keeps extreme bounds from overflowing 32 bits. Rows 3..5
    // give 3, and the empty range 1..0 gives 0.
    const int64_t n_rows = int64_t{row2} - row1 + 1;
    const int64_t n_cols = int64_t{col2} - col1 + 1;
    int64_t expected = 0;
    // Each factor can reach about 2^32 with damaged bounds, so the product may exceed even 64
    // bits. An overflow counts as a wrong length.
    if (__builtin_mul_overflow(n_rows, n_cols, &expected) || expected != parts.count) {
      msg = std::string(kind) + " record wrong length";
      return false;
    }
    // The copy below computes its offsets from these bounds, so they must be checked against the
    // matrix before any value is moved.
    if (!har_reader_detail::RangeFits(row1, row2, rows) ||
        !har_reader_detail::RangeFits(col1, col2, cols)) {
      msg = std::string(kind) + " record range outside the matrix";
      return false;
    }
    if (Int32At(parts.fixed, 1) != rows || Int32At(parts.fixed, 2) != cols) {
      msg = what + ": a record gives the sizes " + std::to_string(Int32At(parts.fixed, 1)) +
            " x " + std::to_string(Int32At(parts.fixed, 2)) + ", the description " +
            std::to_string(rows) + " x " + std::to_string(cols);
      return false;
    }
    // The first counter may be any value from 1 up and fixes the number of records: after 3 only 2
    // and then 1 are accepted. Done() turns true at 1, which ends the loop.
    if (!countdown.Take(counter, what, msg)) return false;
    // A record with an empty range copies nothing but still takes its place in the countdown.
    if (n_rows > 0) {
      const auto run = static_cast<size_t>(n_rows);
      for (int32_t c = col1; c <= col2; ++c) {
        // With 4 rows and a record of rows 2..3, columns 2..3, column 3 goes to offset 2 * 4 + 1 =
        // 9 in the block and comes from value 2 of the record, byte 8. The block steps by the full
        // row count, the record only by its own run.
        const size_t dest = static_cast<size_t>(c - 1) * static_cast<size_t>(rows) +
                            static_cast<size_t>(row1 - 1);
        const size_t src = static_cast<size_t>(c - col1) * run * sizeof(T);
        std::memcpy(values.subspan(dest, run).data(), parts.elements.subspan(src).data(),
                    run * sizeof(T));
      }
    }
    if (countdown.Done()) return true;
  }
}

// True means the matrix is refused, with the reason in msg. A size of zero is accepted.
bool NegativeMatrix(const THeadRecz& h, std::string& msg) {
  if (h.NRows >= 0 && h.NCols >= 0) return false;
  msg = "Negative matrix size " + std::to_string(h.NRows) + " x " + std::to_string(h.NCols);
  return true;
}

}  // namespace

bool ReadHeaderData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg) {
  msg.clear();
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, "ReadHeaderData:");
  THeadRecz& h = *head;
  const std::string tag = "ReadHeaderData:" + DisplayText(h.Name);
  bool ok = true;
  if (h.IsV3) {
    ok = ReadV3HeaderData(f, h, fujitsu, msg);
  } else {
    // The kind selects the reader, and the && chains below run a conversion only after the step
    // before it has succeeded, so msg keeps the first failure.
    const HeaderKindTraits& traits = Traits(KindOf(h));
    switch (traits.layout) {
      case DataLayout::kRealArray:
        if (!traits.labelled) {
          // An unlabelled real array is read as it stands and then turned into RE form. The
          // labelled cases below have no such step, since they are already of that form.
          ok = GetRLData(f, head, fujitsu, msg) && TurnRLtoRE(head, msg);
        } else if (h.StorageMethod == fmt::kStorageFull) {
          ok = GetRLData(f, head, fujitsu, msg);
        } else if (h.StorageMethod == fmt::kStorageSparse) {
          ok = GetRLSparseData(f, head, fujitsu, msg);
        } else {
          msg = "Unrecognized Storage Method: \"" + DisplayText(h.StorageMethod) + "\"";
          ok = false;
        }
        break;
      case DataLayout::kIntMatrix:
        ok = Get2IData(f, head, fujitsu, msg);
        break;
      case DataLayout::kRealMatrix:
        // The order matters: Get2RData fills HeadMat, Turn2RtoRL takes the sizes from it and sets
        // the RL type, and TurnRLtoRE then starts from an RL header.
        ok = Get2RData(f, head, fujitsu, msg) && Turn2RtoRL(head, msg) && TurnRLtoRE(head, msg);
        break;
      case DataLayout::kStringList:
        ok = Get1CData(f, head, fujitsu, msg);
        break;
      case DataLayout::kVersion3:
      case DataLayout::kNone:
        msg = "Bad HeadType: " + DisplayText(h.HeadType);
        ok = false;
        break;
    }
  }
  // The data's last record must be the header's last: a counter that says
  // 1 too early would leave the records after it unread.
  if (ok) ok = har_reader_detail::CheckDataEnd(f, fujitsu, h, msg);
  // The step that failed has already put its reason and tag in msg, and this adds the outer tag
  // naming the header.
  if (!ok) return Fail(msg, tag);
  h.FileBytes = f.Position() - h.FileOffset;
  return true;
}

bool Get2IData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "Get2IData";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  if (NegativeMatrix(h, msg)) return Fail(msg, kTag);
  // SatProduct turns an overflowing size into the largest 64-bit number, which the memory check
  // then refuses. A matrix of 1000 x 500 is priced at 2,000,000 bytes, rounded up to 1954 KB.
  if (!har_reader_detail::ReserveReadMemory(f,
                                            har_reader_detail::SatProduct({h.NRows, h.NCols, 4}))) {
    return FailWith(msg,
                    "Not enough memory for array size " + std::to_string(h.NRows) +
                        " rows and " + std::to_string(h.NCols) + " columns",
                    kTag);
  }
  msg = har_reader_detail::ReserveUnbackedElements(
      f, har_reader_detail::SatProduct({h.NRows, h.NCols}), fmt::kInt32Size,
      "integer matrix " + std::to_string(h.NRows) + " x " + std::to_string(h.NCols));
  if (!msg.empty()) return Fail(msg, kTag);
  if (!AllocIntArr(h.IntData, h.NRows, h.NCols, msg)) return Fail(msg, kTag);
  // A matrix without rows is held without a block.
  const std::span<int32_t> values = h.IntData ? h.IntData->Values() : std::span<int32_t>{};
  // On failure the partly filled block is released, so the header does not keep a matrix with some
  // records missing.
  if (!ReadMatrixRecords<int32_t>(f, fujitsu, h, values, CodeOf(HeaderKind::kIntMatrix), msg)) {
    h.IntData.reset();
    return Fail(msg, kTag);
  }
  return true;
}

bool Get2RData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "Get2RData";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  if (NegativeMatrix(h, msg)) return Fail(msg, kTag);
  // The block of the real array, slot 7 fastest, is the matrix column after
  // column whichever way Turn2RtoRL shapes it: rows in slot 7 and columns in
  // slot 6, or (a single row) columns in slot 7.
  TDims7 dims = OnesDims7();
  // A 3 x 5 matrix gets 3 in slot 7 and 5 in slot 6; a 1 x 5 matrix gets 5 in slot 7 and 1 in slot
  // 6. With no rows slot 6 becomes 0, so the block has no elements.
  if (h.NRows <= 1) {
    dims[7] = h.NCols;
    dims[6] = h.NRows;
  } else {
    dims[7] = h.NRows;
    dims[6] = h.NCols;
  }
  if (!AllocHeadMat(f, h, dims, fmt::kSingleSize,
                    "real matrix " + std::to_string(h.NRows) + " x " + std::to_string(h.NCols),
                    msg)) {
    return Fail(msg, kTag);
  }
  if (!ReadMatrixRecords<float>(f, fujitsu, h, h.HeadMat.Values(), CodeOf(HeaderKind::kRealMatrix),
                                msg)) {
    // Freeing reports into its own string, so the reason for the failed read stays in msg.
    std::string free_msg;
    (void)FreeRealMat7(h.HeadMat, free_msg);
    return Fail(msg, kTag);
  }
  return true;
}

bool Turn2RtoRL(THeadRecz* head, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "Turn2RtoRL";
  if (head == nullptr || !head->HeadMat.HasRoot()) {
    return FailWith(msg, kMsgUnexpectedNil, kTag);
  }
  THeadRecz& h = *head;
  // The sizes come from the allocated block, so the choice of slots is made only once, in
  // Get2RData.
  h.Dims = h.HeadMat.Dims;
  // A 3 x 5 matrix has two dimensions; 1 x 5, 5 x 1 and 1 x 1 have one.
  h.NDim = (h.NRows > 1 && h.NCols > 1) ? 2 : 1;
  // ReadMatrixRecords copies the bytes unexamined, so non-finite values are first replaced and
  // counted here.
  har_reader_detail::CheckRun(h.HeadMat.Values(), h.HeadMat.NBadValues);
  h.HeadType = std::string(CodeOf(HeaderKind::kRealArray));
  return true;
}

// The data are a start record followed by pairs of records, one with the ranges of a block and one
// with its values. A single countdown runs through all of them: one block is counted 3, 2, 1 and
// two blocks 5, 4, 3, 2, 1.
bool GetRLData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "GetRLData";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  const bool doubles = IsDoubleArray(KindOf(h));
  const size_t value_size = doubles ? fmt::kDoubleSize : fmt::kSingleSize;

  const std::string what = "header " + har_reader_detail::ShownName(h.Name) + ", FULL data";
  std::array<int32_t, kLenIntsArr> ints{};
  if (!GetRecBufInts(f, fmt::kFullStartInts, fujitsu, ints, msg)) return Fail(msg, kTag);
  // The start record repeats the description's sizes: a difference is damage
  // to one of them.
  TDims7 start_dims = OnesDims7();
  // ints[2] is the size of dimension 1 and goes to slot 7, and so on down to ints[8] in slot 1, to
  // match the order of h.Dims.
  for (int k = 1; k <= 7; ++k) start_dims[8 - k] = ints[static_cast<size_t>(1 + k)];
  if (ints[1] != fmt::kDescFirstIntArray) {
    return FailWith(msg,
                    what + ": the start record counts " + std::to_string(ints[1]) +
                        " dimensions, not 7",
                    kTag);
  }
  if (start_dims != h.Dims) {
    return FailWith(msg,
                    what + ": the start record gives the sizes " + DimsText(start_dims, 7) +
                        ", the description " + DimsText(h.Dims, 7),
                    kTag);
  }
  har_reader_detail::Countdown countdown;
  if (!countdown.Take(ints[0], what, msg)) return Fail(msg, kTag);
  if (countdown.Done()) {
    return FailWith(msg, what + ": the start record is counted as the last, but a block must follow",
                    kTag);
  }
  if (!AllocHeadMat(f, h, h.Dims, static_cast<int64_t>(value_size),
                    "real array " + DimsText(h.Dims, 7), msg)) {
    return Fail(msg, kTag);
  }

  // Dimension k (1..7) has size Dims[8 - k] and stride 1·d1·…·d(k-1) in the
  // block (dimension 1 fastest).
  std::array<int64_t, 8> size{};
  std::array<int64_t, 8> stride{};
  int64_t step = 1;
  for (int k = 1; k <= 7; ++k) {
    // For sizes 3 x 4 x 2 the strides are 1, 3 and 12: one step in dimension 2 skips 3 values, and
    // one in dimension 3 skips 12.
    size[k] = h.Dims[8 - k];
    stride[k] = step;
    step *= size[k];
  }
  const std::span<float> block = h.HeadMat.Values();
  int64_t& bad = h.HeadMat.NBadValues;
  float first_of_last = 0.0f;

  do {
    // After the counter come seven pairs of first and last index, dimension 1 in ints[1] and
    // ints[2], dimension 7 in ints[13] and ints[14].
    if (!GetRecBufInts(f, fmt::kFullRangeInts, fujitsu, ints, msg)) return Fail(msg, kTag);
    if (!countdown.Take(ints[0], what, msg)) return Fail(msg, kTag);
    std::array<int32_t, 8> lo{};
    std::array<int32_t, 8> hi{};
    int64_t count = 1;
    for (int k = 1; k <= 7; ++k) {
      lo[k] = ints[static_cast<size_t>(2 * k - 1)];
      hi[k] = ints[static_cast<size_t>(2 * k)];
      if (!har_reader_detail::RangeFits(lo[k], hi[k], static_cast<int32_t>(size[k]))) {
        return FailWith(msg, "RL record range outside the array", kTag);
      }
      // Within the array, so the product stays within the element count.
      count *= int64_t{hi[k]} - lo[k] + 1;
    }
    RecParts parts;
    if (!GetRecBuf(f, fmt::kFullValueFixedSize, value_size, fujitsu, parts, msg)) {
      return Fail(msg, kTag);
    }
    const int32_t counter = Int32At(parts.fixed, 0);
    if (count != parts.count) return FailWith(msg, "RL record wrong length", kTag);
    // The value record takes the next count after its range record. If the range record already
    // had counter 1, this fails, so the data cannot end between the two.
    if (!countdown.Take(counter, what, msg)) return Fail(msg, kTag);

    if (count > 0) {
      // Runs along dimension 1, the indexes of dimensions 2..7 counting up
      // like an odometer.
      const auto run = static_cast<size_t>(hi[1] - lo[1] + 1);
      std::array<int32_t, 8> idx = lo;
      size_t src = 0;
      for (;;) {
        // In an array of 3 x 4 with a record covering 2..3 by 2..4, the run for index 3 of
        // dimension 2 starts at 1 + 2 * 3 = 7 and is 2 values long.
        int64_t offset = lo[1] - 1;
        for (int k = 2; k <= 7; ++k) offset += (idx[k] - 1) * stride[k];
        const std::span<float> dest = block.subspan(static_cast<size_t>(offset), run);
        // Doubles are narrowed and checked one at a time, since they cannot be copied directly
        // into a block of singles. Singles are copied as a whole run and then checked in place.
        if (doubles) {
          for (size_t i = 0; i < run; ++i) {
            double v = 0.0;
            std::memcpy(&v, parts.elements.subspan((src + i) * sizeof v, sizeof v).data(),
                        sizeof v);
            har_reader_detail::StoreChecked(har_reader_detail::ToSingle(v), dest[i], bad);
          }
        } else {
          std::memcpy(dest.data(), parts.elements.subspan(src * sizeof(float)).data(),
                      run * sizeof(float));
          har_reader_detail::CheckRun(dest, bad);
        }
        // Taken from the block after the check, so a bad value is seen here in its replaced form.
        // Each non-empty record overwrites it.
        if (src == 0) first_of_last = dest[0];
        src += run;
        int k = 2;
        // An index at its upper bound returns to its lower one and carries into the next
        // dimension. With 1..2 in dimensions 2 and 3 the runs come in the order (1,1), (2,1),
        // (1,2), (2,2).
        while (k <= 7 && idx[k] == hi[k]) {
          idx[k] = lo[k];
          ++k;
        }
        // The carry went past dimension 7, so every run of the record has been placed.
        if (k > 7) break;
        ++idx[k];
      }
    }
  } while (!countdown.Done());
  if (h.NDim == 0) h.ScalarValue = first_of_last;
  return true;
}

bool GetRLSparseData(RecFile& f, THeadRecz* head, bool fujitsu, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "GetRLSparseData";
  if (head == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  THeadRecz& h = *head;
  const bool doubles = IsDoubleArray(KindOf(h));

  std::array<int32_t, kLenIntsArr> ints{};
  if (!GetRecBufInts(f, fmt::kSparseStartInts, fujitsu, ints, msg)) return Fail(msg, kTag);
  const int32_t nnz = ints[0];
  const int32_t int_width = ints[1];
  const int32_t real_width = ints[2];
  const int32_t expected_width = doubles ? fmt::kDoubleSize : fmt::kSingleSize;
  // Both widths are settled before the value records are read, because the split of each record
  // into positions and values below relies on them.
  if (int_width != fmt::kSparseIntWidth) {
    return FailWith(msg, "Expected 4 byte integer kind: found " + std::to_string(int_width),
                    kTag);
  }
  if (real_width != expected_width) {
    return FailWith(msg,
                    "Expected " + std::to_string(expected_width) +
                        " byte real kind: found " + std::to_string(real_width),
                    kTag);
  }
  // The array is held in full, whatever the number of values stored, so memory is priced on all
  // its elements. A small file can describe a large array, which is where the allowance for
  // elements the file cannot fill comes in.
  if (!AllocHeadMat(f, h, h.Dims, expected_width, "sparse real array " + DimsText(h.Dims, 7),
                    msg)) {
    return Fail(msg, kTag);
  }
  const std::span<float> block = h.HeadMat.Values();
  const auto n_elements = static_cast<int64_t>(block.size());
  int64_t& bad = h.HeadMat.NBadValues;
  const std::string what = "header " + har_reader_detail::ShownName(h.Name) + ", SPSE data";
  har_reader_detail::Countdown countdown;

  int64_t read = 0;
  for (;;) {
    RecParts parts;
    if (!GetRecBuf(f, fmt::kSparseRecFixedSize, fmt::kInt32Size, fujitsu, parts, msg)) {
      return Fail(msg, kTag);
    }
    const int32_t counter = Int32At(parts.fixed, 0);
    const int32_t total = Int32At(parts.fixed, 1);
    const int32_t here = Int32At(parts.fixed, 2);
    // Counted in units of 4 bytes, a value needs one for its position and one for a single or two
    // for a double. A record of 30 units therefore holds 15 singles or 10 doubles.
    const int32_t units_per_value = doubles ? 3 : 2;
    if (parts.count / units_per_value != here) {
      return FailWith(msg,
                      "Nhere(" + std::to_string(here) + ") <>(Extra(" +
                          std::to_string(parts.count) + ") div " +
                          std::to_string(units_per_value) + ") at KREC=" +
                          std::to_string(counter),
                      kTag);
    }
    if (total != nnz) return FailWith(msg, "TOTAL <> NNZ", kTag);
    if (!countdown.Take(counter, what, msg)) return Fail(msg, kTag);
    // read has 64 bits, so the sum cannot overflow. The test precedes the stores, so a record that
    // would exceed the announced total puts nothing in the array.
    if (read + here > nnz) {
      return FailWith(msg,
                      "NRead(" + std::to_string(read + here) + ") > NNZ(" +
                          std::to_string(nnz) + ")",
                      kTag);
    }
    const auto n = static_cast<size_t>(here);
    // All positions come first and all values after them: with 10 values in the record, the values
    // start at byte 40.
    const std::span<const std::byte> values = parts.elements.subspan(n * fmt::kInt32Size);
    for (size_t i = 0; i < n; ++i) {
      const int32_t position = Int32At(parts.elements, i);
      if (position < 0) return FailWith(msg, "unexpected offset<0", kTag);
      // Positions count from 1 through the whole block, so 1 is block[0] and n_elements is the
      // last value. Zero or anything larger would index outside the block.
      if (position == 0 || position > n_elements) {
        return FailWith(msg,
                        "unexpected offset=" + std::to_string(position) + " outside 1.." +
                            std::to_string(n_elements),
                        kTag);
      }
      float value = 0.0f;
      if (doubles) {
        double v = 0.0;
        std::memcpy(&v, values.subspan(i * sizeof v, sizeof v).data(), sizeof v);
        value = har_reader_detail::ToSingle(v);
      } else {
        std::memcpy(&value, values.subspan(i * sizeof value, sizeof value).data(),
                    sizeof value);
      }
      har_reader_detail::StoreChecked(value, block[static_cast<size_t>(position - 1)], bad);
    }
    read += here;
    if (countdown.Done()) {
      // The countdown shows only that the last record has come; this shows that the records
      // together held as many values as the start record announced. A total of 0 still needs one
      // record, with no values in it.
      if (read != nnz) {
        return FailWith(msg,
                        "NRead(" + std::to_string(read) + ") <> NNZ(" + std::to_string(nnz) +
                            ")",
                        kTag);
      }
      return true;
    }
  }
}

}  // namespace olsfit
