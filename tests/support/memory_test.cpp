/*
 * Checks the allocation helpers, from single blocks through vectors, string lists and
 * two-dimensional arrays to seven-dimensional ones, with the limits, messages and memory estimates
 * they share. ScopedMemFigures replaces the machine's memory figures while it lives, so a refusal
 * for want of memory comes out the same on any computer and nothing huge is really allocated.
 * Functions report through a result and a message, and outer layers add their own tag to the
 * message of the inner ones. Many size arguments are the highest index rather than a count, so N
 * then means N + 1 slots.
 */
#include "support/memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "support/memory_mat7.h"
#include "support/memory_status.h"

namespace olsfit {
namespace {

TEST(SafeGetMem, SizesAndNilRules) {
  struct Case {
    const char* name;
    int64_t size;
    bool preset;  // the variable already holds a block
    bool ok;
    bool nil_after;
    std::string msg;
  };
  const Case cases[] = {
      {"zero size", 0, false, true, true, ""},
      {"negative size", -1, false, false, true, "Size<0 [SafeGetMem]"},
      {"variable not nil", 8, true, false, true, "pointer should be nil [SafeGetMem]"},
      {"ordinary block", 64, false, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemBlock block;
    // Old text in msg shows that a call overwrites it even when it succeeds.
    std::string msg = "stale";
    if (c.preset) {
      ASSERT_TRUE(SafeGetMem(block, 4, msg));
    }
    EXPECT_EQ(SafeGetMem(block, c.size, msg), c.ok);
    EXPECT_EQ(msg, c.msg);
    // When the variable already held a block, the call fails and still leaves it nil: the earlier
    // block is given up, not kept.
    EXPECT_EQ(block == nullptr, c.nil_after);
    if (!c.nil_after) {
      for (int64_t i = 0; i < c.size; ++i) {
        ASSERT_EQ(block[static_cast<size_t>(i)], std::byte{0});
      }
    }
  }
}

TEST(SafeGetMem, SecondFormTagsItselfAndMultipliesIn64Bits) {
  MemBlock block;
  std::string msg;
  EXPECT_FALSE(SafeGetMem2(block, -3, 4, msg));
  EXPECT_EQ(msg, "Size<0 [SafeGetMem2]");
  // The figures are in KB: the memory available, then the memory already used.
  ScopedMemFigures figures(1024, 0);
  // 2^31 bytes: the product would wrap in 32 bits.
  EXPECT_FALSE(SafeGetMem2(block, 1 << 30, 2, msg));
  // A signed 32-bit product would turn negative and give the Size<0 message, so this text also
  // proves the wider multiplication.
  EXPECT_EQ(msg, "Out of Memory [SafeGetMem2]");
  EXPECT_EQ(block, nullptr);
  // Freeing a variable that is already nil counts as success.
  EXPECT_TRUE(SafeFreeMem2(block, 1, 1, msg));
  EXPECT_EQ(msg, "");
}

TEST(SafeGetMem, LargeBlockBeyondTheMachineIsRefusedNotGranted) {
  ScopedMemFigures figures(10 * 1024, 0);  // 10 MB to plan with
  MemBlock block;
  std::string msg;
  // 64 MB asked against a planning figure of 10 MB.
  EXPECT_FALSE(SafeGetMem(block, int64_t{64} << 20, msg));
  EXPECT_EQ(msg, "Out of Memory [SafeGetMem]");
  EXPECT_EQ(block, nullptr);
}

TEST(NilPointerChecks, Messages) {
  std::string msg;
  int x = 0;
  // These checks return true when the error is present, the opposite sense to the allocation
  // functions, where true means success.
  EXPECT_TRUE(NilPtrError(nullptr, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer");
  EXPECT_FALSE(NilPtrError(&x, msg));
  EXPECT_EQ(msg, "");
  EXPECT_TRUE(NonNilPtrError(&x, msg));
  EXPECT_EQ(msg, "Expected Nil Pointer");
  EXPECT_FALSE(NonNilPtrError(nullptr, msg));
  EXPECT_EQ(msg, "");
}

TEST(Limits, CountAtTheLimitPassesAndOneMoreFails) {
  struct Case {
    const char* name;
    // The lambdas capture nothing and so convert to plain function pointers; each one's local
    // variable releases whatever it holds on return.
    bool (*alloc)(int32_t n, std::string& msg);
    int32_t n;
    std::string msg;  // empty: the limit check passes
  };
  // Past the limit check the allocations below are refused for want of
  // memory, which shows the check itself let the count through.
  const Case cases[] = {
      {"string list at limit",
       [](int32_t n, std::string& m) { PStrVec l; return AllocPStrVec(l, n, m); }, 268435454,
       "Out of Memory [SafeGetMem2] [AllocPStrVec]"},
      {"string list over limit",
       [](int32_t n, std::string& m) { PStrVec l; return AllocPStrVec(l, n, m); }, 268435455,
       "NElm(268435455)>MaxPtr(268435454)"},
      {"single vector at limit",
       [](int32_t n, std::string& m) { TSingleVec v; return AllocSingleVec(v, n, m); },
       268435454, "Not enough memory for vector length 268435454 [AllocSingleVec]"},
      {"single vector over limit",
       [](int32_t n, std::string& m) { TSingleVec v; return AllocSingleVec(v, n, m); },
       268435455, "NElm(268435455)>MaxSingle(268435454) [AllocSingleVec]"},
      {"long-integer vector at limit",
       [](int32_t n, std::string& m) { TLongIntVec v; return AllocLongIntVec(v, n, m); },
       268435454, "Out of Memory [SafeGetMem]"},
      {"long-integer vector over limit",
       [](int32_t n, std::string& m) { TLongIntVec v; return AllocLongIntVec(v, n, m); },
       268435455, "NElm(268435455)>MaxLongInt(268435454)"},
  };
  // At the limit a single vector needs 268435455 slots of 4 bytes, about 1 GB, far beyond these 10
  // MB.
  ScopedMemFigures figures(10 * 1024, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg;
    EXPECT_FALSE(c.alloc(c.n, msg));
    EXPECT_EQ(msg, c.msg);
  }
}

TEST(Limits, AllocArrColumnLimitDependsOnElementSize) {
  struct Case {
    int32_t elem_size;
    int32_t ncols;
    bool ok;
    std::string msg;
  };
  // For both element sizes the limit is 2^30 divided by the size, less one: 2^30 / 4 - 1 =
  // 268435455 and 2^30 / 8 - 1 = 134217727.
  const Case cases[] = {
      {4, 268435455, true, ""},
      {4, 268435456, false, "NElm(268435456)>MaxCol(268435455)"},
      {8, 134217727, true, ""},
      {8, 134217728, false, "NElm(134217728)>MaxCol(134217727)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.elem_size) + " bytes, " + std::to_string(c.ncols));
    PByteArr2 arr;
    std::string msg;
    // NRows = -1: no rows at all, so only the limit checks are exercised.
    EXPECT_EQ(AllocArr(arr, -1, c.ncols, c.elem_size, msg), c.ok);
    EXPECT_EQ(msg, c.msg);
    EXPECT_EQ(arr, nullptr);
  }
  PByteArr2 arr;
  std::string msg;
  // The row limit is checked apart from the column limit: 268435455 passes as a column number for
  // 4-byte elements but is one too many for rows.
  EXPECT_FALSE(AllocArr(arr, 268435455, 1, 4, msg));
  EXPECT_EQ(msg, "NElm(268435455)>MaxPtr(268435454)");
  // The highest index -1 means no elements at all; -5 goes below that and makes the computed size
  // negative.
  EXPECT_FALSE(AllocArr(arr, 3, -5, 4, msg));
  EXPECT_EQ(msg, "Size<0 [SafeGetMem2][AllocArr]");
}

TEST(TwoDimensionalArrays, BuiltZeroFilledAndIndexedRowColumn) {
  PByteArr2 bytes;
  std::string msg;
  ASSERT_TRUE(AllocArr(bytes, 2, 3, 8, msg));  // [0..2][0..3] of 8 bytes
  EXPECT_EQ(bytes->Rows(), 3);
  EXPECT_EQ(bytes->Cols(), 4);
  EXPECT_EQ(bytes->Element(2, 3).size(), 8u);
  for (const std::byte b : bytes->Bytes()) ASSERT_EQ(b, std::byte{0});

  PIntArr ints;
  // Unlike AllocArr, this takes counts, not highest indices: 3 rows and 2 columns.
  ASSERT_TRUE(AllocIntArr(ints, 3, 2, msg));
  ints->At(2, 1) = 7;
  // Indices start at 0 and a column holds 3 rows, so At(2, 1) lies at 2 + 1 * 3 = 5.
  EXPECT_EQ(ints->Values()[5], 7);  // row index fastest
  EXPECT_EQ(ints->Column(1)[2], 7);
  EXPECT_TRUE(FreeIntArr(ints, 3, 2, msg));
  EXPECT_EQ(ints, nullptr);

  PIntArr none;
  // Zero rows is a success that leaves the pointer nil, so callers cannot take nil alone as a
  // failure.
  ASSERT_TRUE(AllocIntArr(none, 0, 5, msg));
  EXPECT_EQ(none, nullptr);
}

TEST(TwoDimensionalArrays, AllocMat2UKMessages) {
  struct Case {
    const char* name;
    int32_t rows;
    int32_t cols;
    std::string msg;
  };
  const Case cases[] = {
      {"rows", 268435455, 1, "Too many rows(268435455), max is 268435454 [AllocMat2UK]"},
      {"cols", 1, 268435455, "Too many cols(268435455), max is 268435454 [AllocMat2UK]"},
      {"memory", 1000, 1000,
       "Not enough memory for array size 1000 rows and 1000 columns [AllocMat2UK]"},
  };
  ScopedMemFigures figures(1000, 0);  // 1000 KB; the last case needs 3914 KB
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PRealMat2 arr;
    std::string msg;
    EXPECT_FALSE(AllocRealMat2(arr, c.rows, c.cols, msg));
    EXPECT_EQ(msg, c.msg);
  }
  // The elements take 4000000 bytes, 3906.25 KB, which rounds to 3906; the two further parts of 4
  // KB bring the total to 3914.
  EXPECT_EQ(Mat2MemoryKB(1000, 1000, ArrElemType::kReal), 3906 + 4 + 4);
  PByteArr2 doubles;
  std::string msg;
  // The 1000 KB figure still applies here, and 10 * 20 * 8 = 1600 bytes fit within it.
  ASSERT_TRUE(AllocMat2UK(doubles, 10, 20, ArrElemType::kDouble, msg));
  EXPECT_EQ(doubles->Element(9, 19).size(), 8u);
}

TEST(SingleVector, NegativeAvailableMemoryRefusesEvenOneElement) {
  // The available figure can fall below zero once the reserve is taken off. The comparison has to
  // be signed, since -1 read as unsigned would look like plenty of memory.
  ScopedMemFigures figures(-1, 0);
  TSingleVec vec;
  std::string msg;
  EXPECT_FALSE(AllocSingleVec(vec, 1, msg));
  EXPECT_EQ(msg, "Not enough memory for vector length 1 [AllocSingleVec]");
  EXPECT_TRUE(vec.empty());
}

TEST(SingleVector, SlotsZeroToN) {
  TSingleVec vec;
  std::string msg;
  ASSERT_TRUE(AllocSingleVec(vec, 5, msg));
  EXPECT_EQ(vec.size(), 6u);
  // The vector must be empty on entry; a second call is refused instead of resizing it.
  EXPECT_FALSE(AllocSingleVec(vec, 5, msg));
  EXPECT_EQ(msg, "pointer should be nil [SafeGetMem] [AllocSingleVec]");
}

TEST(StringLists, GrowCopyAndRelease) {
  std::string msg;
  PStrVec list;
  // The number is the highest index in use before the call: -1 for an empty list, so the text
  // lands in slot 0 and the next call passes 0.
  ASSERT_TRUE(AddToPStrVec(list, "first", -1, msg));
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0], "first");
  ASSERT_TRUE(AddToPStrVec(list, std::string(300, 'x'), 0, msg));
  ASSERT_EQ(list->size(), 2u);
  // Entries hold at most 255 characters; the 300 given are cut without an error.
  EXPECT_EQ((*list)[1], std::string(255, 'x'));

  PStrVec copy;
  int32_t longest = -1;
  ASSERT_TRUE(DupePStrVec(list, copy, 1, longest, msg));
  EXPECT_EQ(longest, 255);
  (*copy)[0] = "changed";
  EXPECT_EQ((*list)[0], "first");  // a copy, not a share

  PStrVec blank;
  ASSERT_TRUE(AllocPStrVec(blank, 3, msg));
  EXPECT_EQ(blank->size(), 4u);
  PStrVec blank_copy;
  ASSERT_TRUE(DupePStrVec(blank, blank_copy, 3, longest, msg));
  // A list straight from AllocPStrVec gives a longest length of 1, not 0.
  EXPECT_EQ(longest, 1);

  PStrVec none;
  // blank_copy is still filled here, so the message shows that the source is checked before the
  // destination.
  EXPECT_FALSE(DupePStrVec(none, blank_copy, 3, longest, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [DupePStrVec]");
  // A failed copy also resets longest, replacing the 1 from the call before.
  EXPECT_EQ(longest, 0);
  EXPECT_FALSE(DupePStrVec(list, blank_copy, 1, longest, msg));
  EXPECT_EQ(msg, "Expected Nil Pointer [DupePStrVec]");

  EXPECT_TRUE(FreePStrVec(list, 1, msg));
  EXPECT_EQ(list, nullptr);
  // Releasing twice is allowed.
  EXPECT_TRUE(FreePStrVec(list, 1, msg));

  PStrVec empty;
  ASSERT_TRUE(AllocPStrVec(empty, -1, msg));
  EXPECT_EQ(empty, nullptr);
}

TEST(Mat7, MemoryReportFor300000By20Reals) {
  ScopedMemFigures figures(100 * 1024, 7300);
  // The slots run opposite to the dimension numbers: the first holds the size printed last in the
  // report, and the slot at the end is the one that varies fastest.
  const TDims7 dims{{300000, 20, 1, 1, 1, 1, 1}};
  const TArr7MemoryKB kb = Arr7MemoryKB(dims, 4);
  EXPECT_EQ(kb.Data, 23438);      // 24000000 bytes, 23437.5 KB, half to even
  // One level of 300000 entries and five of 300000 * 20 = 6000000 make 30300000; at 4 bytes each
  // that is 118359.375 KB.
  EXPECT_EQ(kb.Pointers, 118359);  // 30300000 entries
  EXPECT_EQ(kb.Overhead, 236719);  // 8 bytes per block when D7 = 1
  EXPECT_EQ(kb.Total, 378516);
  // Megabytes are cut, not rounded: 378516 / 1024 is 369.6 and prints 369, 23438 / 1024 is 22.9
  // and prints 22. The parts therefore need not add up to the total.
  const std::string report =
      "Not enough memory for Real array size (1*1*1*1*1*20*300000) \r\n"
      "Required: 369 MB, [Reals:22MB, Pointers:115MB, Heap overhead:231MB]\r\n"
      "Available: 100 MB.   Already used: 7 MB. \r\n";
  std::string msg;
  EXPECT_FALSE(CheckRealArr7Memory(dims, msg));
  EXPECT_EQ(msg, report);
  TMat7 mat;
  EXPECT_FALSE(AllocRealMat7(mat, dims, msg));
  // Each layer appends its tag after the report's closing line break, the innermost first.
  EXPECT_EQ(msg, report + " [AllocArr7UK (Real)] [AllocMat7UK (Real)]");
  EXPECT_FALSE(mat.HasRoot());
}

TEST(Mat7, DimensionLimit) {
  ScopedMemFigures figures(1024, 0);
  std::string msg;
  TMat7 mat;
  EXPECT_FALSE(AllocRealMat7(mat, TDims7{{1, 268435455, 1, 1, 1, 1, 1}}, msg));
  EXPECT_EQ(msg,
            "Dimension too large(268435455), max is 268435454 [AllocArr7UK (Real)] "
            "[AllocMat7UK (Real)]");
  // At the limit the size passes and only the memory check refuses it.
  EXPECT_FALSE(CheckArr7Memory(TDims7{{1, 268435454, 1, 1, 1, 1, 1}}, ArrElemType::kReal, msg));
  EXPECT_TRUE(msg.starts_with("Not enough memory for Real array size (1*1*1*1*1*268435454*1) "))
      << msg;
}

TEST(Mat7, HugeSizesAreRefusedWithoutOverflow) {
  std::string msg;
  // Six sizes near 2^28 and a 2 multiply to about 2^169, far past 64 bits. A wrapped product could
  // look small and be granted.
  const TDims7 dims{{268435454, 268435454, 268435454, 268435454, 268435454, 268435454, 2}};
  EXPECT_FALSE(CheckRealArr7Memory(dims, msg));
  EXPECT_TRUE(msg.starts_with("Not enough memory for Real array size")) << msg;
}

TEST(Mat7, ZeroSizeBelowTheRootBuildsNoElementsAndReleasesCleanly) {
  TMat7 mat;
  std::string msg;
  // The root level has 2 entries but the next size is 0, so there is a root to release although no
  // element exists.
  ASSERT_TRUE(AllocRealMat7(mat, TDims7{{2, 0, 3, 1, 1, 1, 1}}, msg));
  EXPECT_TRUE(mat.HasRoot());
  EXPECT_TRUE(mat.Values().empty());
  EXPECT_TRUE(FreeRealMat7(mat, msg));
  EXPECT_FALSE(mat.HasRoot());
  // Releasing also clears the recorded sizes, not just the storage.
  EXPECT_EQ(mat.Dims, TDims7{});
}

TEST(Mat7, ElementOrderIsDimensionOneFastest) {
  TMat7 mat;
  std::string msg;
  ASSERT_TRUE(AllocRealMat7(mat, MakeDims7({3, 2, 2}), msg));
  EXPECT_EQ(mat.Dims, (TDims7{{1, 1, 1, 1, 2, 2, 3}}));
  for (float v : mat.Values()) ASSERT_EQ(v, 0.0f);
  // Elem counts from 1 with the first index fastest. For sizes 3, 2, 2 the place is (i-1) + 3(j-1)
  // + 6(k-1): (2,1,1) gives 1, (1,2,1) gives 3 and (3,2,2) gives 2 + 3 + 6 = 11.
  mat.Elem(2, 1, 1) = 1.0f;
  mat.Elem(1, 2, 1) = 2.0f;
  mat.Elem(3, 2, 2) = 3.0f;
  EXPECT_EQ(mat.Values()[1], 1.0f);
  EXPECT_EQ(mat.Values()[3], 2.0f);
  EXPECT_EQ(mat.Values()[11], 3.0f);
  // AtSlots takes the same position in slot order, so Elem(3, 2, 2) is written backwards, with
  // ones in the unused slots.
  EXPECT_EQ(mat.AtSlots(TDims7{{1, 1, 1, 1, 2, 2, 3}}), 3.0f);
}

TEST(Mat7, CountNonZeroesSkipsZerosAndNaN) {
  TMat7 mat;
  std::string msg;
  // Without a root there is nothing to count, and that is an error, not a count of zero.
  EXPECT_FALSE(CountNonZeroes(mat, msg));
  EXPECT_EQ(msg, "Unexpected Nil Pointer [CountNonZeroes]");
  ASSERT_TRUE(AllocRealMat7(mat, MakeDims7({4}), msg));
  mat.Elem(1) = 0.0f;
  mat.Elem(2) = -0.0f;
  mat.Elem(3) = std::numeric_limits<float>::quiet_NaN();
  mat.Elem(4) = 1.5f;
  ASSERT_TRUE(CountNonZeroes(mat, msg));
  // Negative zero compares equal to zero and is skipped, as is the NaN; NTotal still covers all
  // four elements.
  EXPECT_EQ(mat.NNonZero, 1);
  EXPECT_EQ(mat.NTotal, 4);

  // Long enough for the count's wide-vector body and its tail: a cycle of
  // values of both signs, zeros of both signs, NaNs, infinities and the
  // smallest subnormal, three of every seven counted.
  const float cycle[] = {0.0f,  -0.0f, std::numeric_limits<float>::quiet_NaN(),
                         -2.5f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::denorm_min(), -0.0f};
  // 292 elements: 41 full cycles with 3 counted in each, then the first 5 values, of which -2.5
  // and infinity count, giving 3 * 41 + 2 = 125.
  constexpr int kLength = 7 * 41 + 5;
  TMat7 long_mat;
  ASSERT_TRUE(AllocRealMat7(long_mat, MakeDims7({kLength}), msg));
  for (int i = 1; i <= kLength; ++i) long_mat.Elem(i) = cycle[(i - 1) % 7];
  ASSERT_TRUE(CountNonZeroes(long_mat, msg));
  EXPECT_EQ(long_mat.NNonZero, 3 * 41 + 2);
}

TEST(Mat7, FreeOfEmptyRecordStaysEmpty) {
  TMat7 mat;
  std::string msg = "stale";
  EXPECT_TRUE(FreeMat7UK(mat, ArrElemType::kReal, msg));
  EXPECT_EQ(msg, "");
  EXPECT_FALSE(mat.HasRoot());
  EXPECT_EQ(mat.NTotal, 0);
}

TEST(Mat7, DimsText) {
  const TDims7 dims{{300000, 20, 1, 1, 1, 1, 5}};
  // The text starts from the last slot, and the second argument says how many sizes to print;
  // asking for 0 still gives "1".
  EXPECT_EQ(DimsText(dims, 7), "5*1*1*1*1*20*300000");
  EXPECT_EQ(DimsText(dims, 2), "5*1");
  EXPECT_EQ(DimsText(dims, 0), "1");
}

TEST(MemoryEstimates, KilobytesRoundHalvesToEven) {
  // 512 and 2560 bytes are exactly 0.5 and 2.5 KB and go down to the even 0 and 2, while 1536 is
  // 1.5 KB and goes up to 2.
  EXPECT_EQ(RoundBytesToKB(511), 0);
  EXPECT_EQ(RoundBytesToKB(512), 0);
  EXPECT_EQ(RoundBytesToKB(513), 1);
  EXPECT_EQ(RoundBytesToKB(1536), 2);
  EXPECT_EQ(RoundBytesToKB(2560), 2);
}

TEST(MemoryStatus, AvailableIsTheSmallerFigureLessTheReserve) {
  TMemFiguresOverride figures;
  figures.Status.TotalPhys = 400000;
  figures.Status.AvailVirtual = 300000;
  figures.WorkingSetKB = 1234;
  {
    ScopedMemFigures scope(figures);
    // The smaller of 400000 and 300000 is taken, less a reserve of 51200 KB (50 MB), leaving
    // 248800.
    EXPECT_EQ(AvailableMemoryKB(), 300000 - 51200);
    EXPECT_EQ(TotalPhysicalKB(), 400000);
    EXPECT_EQ(UsedMemoryKB(), 1234);
  }
  figures.Status.AvailVirtual = 0;  // a figure that could not be read
  ScopedMemFigures scope(figures);
  // The zero is not ignored: it is the smaller figure, so the result is negative and, as the
  // single-vector test shows, a negative figure refuses even one element.
  EXPECT_EQ(AvailableMemoryKB(), -51200);
}

TEST(MemoryStatus, MachineFiguresAreSane) {
  // No override is active here, so these are the real figures of the machine; only relations that
  // hold on any computer are checked.
  const TMemStatusKB status = GetMemStatusKB();
  EXPECT_GT(status.TotalPhys, 0);
  EXPECT_LE(status.AvailPhys, status.TotalPhys);
  EXPECT_GE(status.MemoryLoad, 0);
  EXPECT_LE(status.MemoryLoad, 100);
  EXPECT_GT(ProcessWorkingSetKB(), 0);
  EXPECT_LT(AvailableMemoryKB(), status.TotalPhys);
}

}  // namespace
}  // namespace olsfit
