#include "numeric/fmath.h"

#include <cmath>
#include <cstdint>

namespace olsfit {

namespace {

// Single-threaded by design: the status is shared without locking.
int g_math_status = kMathOk;

}  // namespace

int MathStatus() { return g_math_status; }

void SetMathStatus(int code) { g_math_status = code; }

void InitMathStatus() { g_math_status = kMathOk; }

double MathFail(int Code, double Default) {
  g_math_status = Code;
  return Default;
}

int IntMin(int A, int B) { return A < B ? A : B; }

double FloatMax(double X, double Y) { return X > Y ? X : Y; }

double TransferSign(double A, double B) {
  const double a = std::fabs(A);
  return B >= 0.0 ? a : -a;
}

double Hypotenuse(double A, double B) {
  g_math_status = kMathOk;
  const double a = std::fabs(A);
  const double b = std::fabs(B);
  // Dividing by the larger magnitude keeps the square below 1, so nothing
  // overflows before the final product.
  if (a > b) {
    const double r = b / a;
    return a * std::sqrt(1.0 + r * r);
  }
  if (b == 0.0) return 0.0;
  const double r = a / b;
  return b * std::sqrt(1.0 + r * r);
}

namespace {

// The cases IntegerPower and RealPower share before any arithmetic. Returns
// true with the result in `out` when (X, Y) is one of them.
bool PowerSpecialCase(double X, double Y, double& out) {
  if (X == 0.0) {
    if (Y == 0.0) {
      out = 1.0;
    } else if (Y > 0.0) {
      out = 0.0;
    } else {
      out = MathFail(kMathSingularity, MaxReal);
    }
    return true;
  }
  if (Y == 0.0) {
    out = 1.0;
    return true;
  }
  if (Y == 1.0) {
    out = X;
    return true;
  }
  return false;
}

}  // namespace

double IntegerPower(double X, int N) {
  double special = 0.0;
  if (PowerSpecialCase(X, static_cast<double>(N), special)) return special;

  bool invert = N < 0;
  // A base of magnitude at most 1 keeps the repeated squaring from
  // overflowing; the inversion at the end is checked instead.
  if (std::fabs(X) > 1.0) {
    X = 1.0 / X;
    invert = !invert;
  }
  // 64 bits, so that the magnitude of the most negative int is representable.
  std::int64_t m = N;
  if (m < 0) m = -m;
  double r = 1.0;
  while (m > 0) {
    if (m % 2 == 1) r = r * X;
    X = X * X;
    m /= 2;
  }
  if (!invert) return r;
  if (std::fabs(r) < PowerOverflowLimit) {
    // A power that underflowed to zero keeps the sign of an odd power of a
    // negative base in its negative zero.
    const double s = std::signbit(r) ? -1.0 : 1.0;
    return MathFail(kMathOverflow, s * MaxReal);
  }
  return 1.0 / r;
}

double RealPower(double X, double Y) {
  double special = 0.0;
  if (PowerSpecialCase(X, Y, special)) return special;

  if (std::fabs(Y) < 2147483647.0 && Y == std::trunc(Y)) {
    return IntegerPower(X, static_cast<int>(Y));
  }
  if (X < 0.0) return MathFail(kMathDomain, 0.0);
  const double l = Y * std::log(X);
  if (l < MinExpArg) return MathFail(kMathUnderflow, 0.0);
  if (l > MaxExpArg) return MathFail(kMathOverflow, MaxReal);
  return std::exp(l);
}

}  // namespace olsfit
