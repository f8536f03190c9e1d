// File: numeric/fmath.h
//
// What the whole numerical layer shares: the numeric constants (fixed values,
// never measured at start-up), the process-wide status `MathStatus` with its
// codes, the matrix result codes, and the elementary functions the SVD and
// the special functions call.
//
// The numerical routines never raise errors. A failing elementary or special
// function sets the status through `MathFail` and returns a documented
// default (±MaxReal for an overflow or a pole, 0 for an underflow), and the
// computation goes on with that value.
#pragma once

#include <bit>
#include <cstdint>

namespace olsfit {

// Equals 2^-52 as a double. SVD tolerance; stopping rules and the cap
// 1 - MachineEps of the incomplete beta function.
inline constexpr double MachineEps = 2.220446049250313E-16;

// The "infinite" default of overflows and poles: 1.797693134862315E+308, a
// few units below the largest double and not equal to it. Stored by bit
// pattern, so that no decimal conversion can move it by a unit.
inline constexpr double MaxReal = std::bit_cast<double>(std::uint64_t{0x7FEFFFFFFFFFFFFB});

// Largest and smallest arguments for which exp is taken; below MinExpArg a
// result underflows to 0.
inline constexpr double MaxExpArg = 709.782712893384;
inline constexpr double MinExpArg = -708.3964185322641;

// Largest arguments of the gamma and the log-gamma function.
inline constexpr double MaxGammaArg = 171.624376956302;
inline constexpr double MaxLnGammaArg = 2.556348E+305;

// 1/MaxReal: an inverted power below it would overflow when inverted.
inline constexpr double PowerOverflowLimit = 5.56268464626801E-309;

// MathStatus codes.
inline constexpr int kMathOk = 0;
inline constexpr int kMathDomain = -1;         // argument outside the domain
inline constexpr int kMathSingularity = -2;    // pole at the argument
inline constexpr int kMathOverflow = -3;       // default result ±MaxReal
inline constexpr int kMathUnderflow = -4;      // default result 0
inline constexpr int kMathPrecisionLoss = -6;  // iteration limit reached; last iterate

// Result codes of the linear-algebra and fitting routines.
inline constexpr int kMatOk = 0;
inline constexpr int kMatSingular = -1;        // normal equations only
inline constexpr int kMatNonConvergence = -2;  // the SVD did not converge

// The process-wide numeric status: 0 at program start, changed only by
// MathFail and by the functions that clear it on entry (Hypotenuse and the
// special functions). Nothing in the program reads it back; tests do.
[[nodiscard]] int MathStatus();
void SetMathStatus(int code);

// The numeric status start-up: sets MathStatus to 0. The program calls it
// once before its main flow; tests call it to start from a clean status.
void InitMathStatus();

// Sets MathStatus to Code and returns Default.
double MathFail(int Code, double Default);

// The smaller of A and B.
[[nodiscard]] int IntMin(int A, int B);

// X when X > Y, else Y (so Y when either is NaN).
[[nodiscard]] double FloatMax(double X, double Y);

// |A| when B >= 0, else -|A|. A negative zero B counts as not negative.
[[nodiscard]] double TransferSign(double A, double B);

// sqrt(A^2 + B^2) without intermediate overflow; sets MathStatus to 0.
double Hypotenuse(double A, double B);

// X to the power N by repeated squaring of a base of magnitude at most 1.
// 0^N for N < 0: MaxReal with status -2. A result too large to represent:
// ±MaxReal with status -3. A result that underflows is 0 without a status.
double IntegerPower(double X, int N);

// X to the power Y. A whole Y within the 32-bit range goes to IntegerPower;
// otherwise X < 0 gives 0 with status -1, an underflow 0 with status -4 and
// an overflow MaxReal with status -3.
double RealPower(double X, double Y);

}  // namespace olsfit
