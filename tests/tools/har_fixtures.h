// File: tools/har_fixtures.h (tests)
//
// HAR files for the har tool's tests, built byte by byte from the layout
// (testing/har_builder.h), so that the tool is tested on files as other
// programs write them rather than only on what the project's writer makes.
#pragma once

#include "testing/har_builder.h"

namespace olsfit::test {

// One header of every kind, in this order:
//   XXCD  1C, 1 string of 70 ("at 10:00:00")
//   NOTE  1C, "alpha" and "beta, gamma" of width 12
//   ICNT  2I, 2 × 3, element (i, j) = 10 i + j
//   MATR  2R, 2 × 2: 0.5, -1.25 / 3, 1e6 (rows)
//   VALS  RL, 3 values 0.1, 2, -3.5
//   BETA  RE, RHSVAR(income, region) × Elements(Elm1, Elm2) ×
//         Estimates(Estimated, StandardDev, t_value), element
//         (i1, i2, i3) = 100 i3 + 10 i2 + i1, coefficient "EstParam"
//   SPRS  RL stored SPSE, 3 × 2, only (2, 2) = 7.5
//   DBLS  DL, 2 doubles: 1.5 and a NaN (read as the bad-value mark)
HarFile KindsFile();

// Version-3 headers: V3RE ("re", REG(north, south) × 3 unknown, values
// 1..6) and V3IL ("il", 2 × 3 integers 10..60).
HarFile Version3File();

}  // namespace olsfit::test
