/*
 * Puts together complete HAR files in memory, record by record, for the tests of the har tool.
 * Each function returns an unbuilt HarFile, so the caller picks the record layout when it calls
 * Build. Values are listed with the first index running fastest, and the record counters are
 * written out by hand, so a record added to a header means renumbering the ones before it.
 */
#include "tools/har_fixtures.h"

#include <cmath>
#include <limits>

namespace olsfit::test {

HarFile KindsFile() {
  HarFile file;
  file.Add1C("XXCD", {"at 10:00:00"}, 70, "Creation Date and Time");
  file.Add1C("NOTE", {"alpha", "beta, gamma"}, 12, "Notes");
  file.Add(HarName("ICNT"))
      .Add(HarDesc("2I", "FULL", "Counts", {2, 2, 3}))
      .Add(HarMatrixInts(1, 2, 3, 1, 2, 1, 3, {11, 21, 12, 22, 13, 23}));
  // Listed column by column: 0.5 and 3 are the first column, -1.25 and 1e6 the second.
  file.Add(HarName("MATR"))
      .Add(HarDesc("2R", "FULL", "Matrix", {2, 2, 2}))
      .Add(HarMatrixSingles(1, 2, 2, 1, 2, 1, 2, {0.5f, 3.0f, -1.25f, 1e6f}));
  file.AddRL("VALS", {3}, {0.1f, 2.0f, -3.5f}, "Plain values");

  HarLabels labels;
  labels.sets_to_read = 3;
  labels.ac_dim = 3;
  labels.coef_name = "EstParam";
  labels.set_names = {"RHSVAR", "Elements", "Estimates"};
  labels.status = "kkk";
  labels.element_numbers = {0, 0, 0};
  std::vector<float> beta;
  // The first index is innermost, giving 111, 121 is reached only after 112: the order in which
  // the file stores the array.
  for (int i3 = 1; i3 <= 3; ++i3) {
    for (int i2 = 1; i2 <= 2; ++i2) {
      for (int i1 = 1; i1 <= 2; ++i1) beta.push_back(static_cast<float>(100 * i3 + 10 * i2 + i1));
    }
  }
  file.Add(HarName("BETA"))
      .Add(HarArrayDesc("RE", "FULL", "Estimates", {2, 2, 3}))
      .Add(HarLabelling(labels))
      .Add(HarStrings(1, 2, {"income", "region"}, 12))
      .Add(HarStrings(1, 2, {"Elm1", "Elm2"}, 12))
      .Add(HarStrings(1, 3, {"Estimated", "StandardDev", "t_value"}, 12))
      .Add(HarInts({3, 7, 2, 2, 3, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 2}, {1, 2}, {1, 3}}))
      .Add(HarFullSingles(1, beta));

  // The single stored element is at position 5. With three rows, that is row 2 of column 2, since
  // 2 + (2 - 1) x 3 = 5.
  file.Add(HarName("SPRS"))
      .Add(HarArrayDesc("RL", "SPSE", "Sparse", {3, 2}))
      .Add(HarInts({1, 4, 4}))
      .Add(HarSparseSingles(1, 1, {5}, {7.5f}));
  file.Add(HarName("DBLS"))
      .Add(HarArrayDesc("DL", "FULL", "Doubles", {2}))
      .Add(HarInts({3, 7, 2, 1, 1, 1, 1, 1, 1}))
      .Add(HarRange(2, {{1, 2}}))
      .Add(HarFullDoubles(1, {1.5, std::numeric_limits<double>::quiet_NaN()}));
  return file;
}

// Both headers hold six values as 2 x 3, but only the real one carries labels, with names for its
// first dimension alone.
HarFile Version3File() {
  HarV3Info re;
  re.name = "V3RE";
  re.type = "re";
  re.dims = {2, 3};
  re.long_name = "version three reals";
  HarLabels labels;
  labels.sets_to_read = 1;
  labels.ac_dim = 2;
  labels.coef_name = "coef";
  labels.set_names = {"REG", "unk3"};
  labels.status = "ku";
  labels.element_numbers = {0, 0};
  labels.int64_numbers = true;

  HarV3Info il;
  il.name = "V3IL";
  il.type = "il";
  il.dims = {2, 3};
  il.long_name = "version three integers";

  HarFile file;
  file.Add(HarName("V3RE"))
      .Add(HarV3Head(re))
      .Add(HarLabelling(labels))
      .Add(HarV3Strings({"north", "south"}, 12))
      .Add(HarV3Singles({2, 3}, {1, 2, 3, 4, 5, 6}, 4));
  file.Add(HarName("V3IL")).Add(HarV3Head(il)).Add(HarV3Ints({2, 3}, {10, 20, 30, 40, 50, 60}, 4));
  return file;
}

}  // namespace olsfit::test
