#!/usr/bin/env python3
"""Reference quantiles of Student's t distribution, for the quantile tests.

Independent of the C++ code: the central probability P(|T| < t) of Student's
t with an integer number of degrees of freedom nu is a finite sum of powers of
cos(theta), theta = atan(t / sqrt(nu)):

  nu even: sin(theta) * sum_{k=0}^{nu/2-1} (2k-1)!!/(2k)!! cos(theta)^(2k)
  nu odd:  (2/pi) * (theta + sin(theta) cos(theta)
                     * sum_{k=0}^{(nu-3)/2} (2k)!!/(2k+1)!! cos(theta)^(2k))

Everything is evaluated in 80-digit decimal arithmetic (pi and atan by their
series), and t is found by Newton's method from 0, which approaches the root
from below because the central probability is concave in t > 0. The
quantile q of probability p > 1/2 solves P(|T| < q) = 2p - 1, p being the
double nearest the decimal written (exactly the argument the tests pass).

Prints one line per case: nu, p, quantile to 25 significant digits.
Standard library only. Run: python3 quantiles.py
"""
from decimal import Decimal, getcontext

getcontext().prec = 80
D = Decimal


def atan_series(x):
    """atan by its Taylor series, for |x| <= 0.1."""
    x2 = x * x
    term = x
    total = x
    k = 1
    eps = D(10) ** -(getcontext().prec + 2)
    while abs(term) > eps:
        term = -term * x2
        total += term / (2 * k + 1)
        k += 1
    return total


def atan(x):
    # atan(x) = 2 atan(x / (1 + sqrt(1 + x^2))) until the series converges fast.
    doublings = 0
    while abs(x) > D("0.1"):
        x = x / (1 + (1 + x * x).sqrt())
        doublings += 1
    return atan_series(x) * (2 ** doublings)


PI = 16 * atan_series(D(1) / 5) - 4 * atan_series(D(1) / 239)


def central(nu, t):
    """P(|T| < t) for t >= 0."""
    r2 = nu + t * t
    sin = t / r2.sqrt()
    cos2 = D(nu) / r2
    total = D(0)
    power = D(1)
    if nu % 2 == 0:
        coef = D(1)
        for k in range(nu // 2):
            if k > 0:
                coef = coef * (2 * k - 1) / (2 * k)
            total += coef * power
            power *= cos2
        return sin * total
    theta = atan(t / D(nu).sqrt())
    coef = D(1)
    for k in range((nu - 1) // 2):
        if k > 0:
            coef = coef * (2 * k) / (2 * k + 1)
        total += coef * power
        power *= cos2
    return 2 / PI * (theta + sin * cos2.sqrt() * total)


def density_constant(nu):
    """Gamma((nu+1)/2) / (sqrt(nu pi) Gamma(nu/2)), from products of halves."""
    # ratio = Gamma((nu+1)/2) / Gamma(nu/2)
    if nu % 2 == 0:
        ratio = PI.sqrt() / 2  # Gamma(3/2)/Gamma(1), nu = 2
        start = 2
    else:
        ratio = 1 / PI.sqrt()  # Gamma(1)/Gamma(1/2), nu = 1
        start = 1
    for n in range(start, nu, 2):
        # Gamma((n+3)/2)/Gamma((n+2)/2) = ratio(n) * ((n+1)/2) / (n/2)
        ratio = ratio * D(n + 1) / D(n)
    return ratio / (D(nu) * PI).sqrt()


def quantile(nu, p):
    # The double nearest p, exactly: the value the tests pass.
    level = 2 * D(float(p)) - 1
    c = density_constant(nu)
    t = D(0)
    for _ in range(10000):
        slope = 2 * c * (1 + t * t / nu) ** (-(D(nu) + 1) / 2)
        step = (level - central(nu, t)) / slope
        t += step
        if abs(step) <= abs(t) * D(10) ** -45:
            return t
    raise RuntimeError("no convergence for nu=%d p=%s" % (nu, p))


DEGREES = [1, 2, 3, 5, 10, 30, 100, 393, 10000, 100000]
PROBABILITIES = ["0.55", "0.75", "0.9", "0.95", "0.975", "0.99", "0.995", "0.999",
                 "0.9995", "0.99999", "0.999999999999"]

if __name__ == "__main__":
    for nu in DEGREES:
        for p in PROBABILITIES:
            q = quantile(nu, p)
            print("%d %s %s" % (nu, p, format(+q.quantize(D(10) ** (q.adjusted() - 24)), "E")))
