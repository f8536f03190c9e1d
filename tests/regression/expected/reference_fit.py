#!/usr/bin/env python3
"""Reference reports for the end-to-end tests of Olsfit.

The fits are computed exactly in rational arithmetic (normal equations
solved with fractions), square roots and the t and F probabilities with
mpmath at 50 digits (two-sided t: I_{nu/(nu+t^2)}(nu/2, 1/2); upper F:
I_{nu2/(nu2+nu1 F)}(nu2/2, nu1/2)). Every printed number is checked to lie
well away from a rounding boundary of its field, so a fit in double
precision must print exactly the same text.

Run from this directory: python3 reference_fit.py  (writes <case>.report.txt);
python3 reference_fit.py values <case> prints the numbers of its result headers.
"""
from decimal import Decimal, ROUND_HALF_EVEN, getcontext
from fractions import Fraction as Fr
import mpmath

mpmath.mp.dps = 50
getcontext().prec = 80


def fixed(value, width, decimals):
    if isinstance(value, Fr):
        value = mpmath.mpf(value.numerator) / value.denominator
    d = Decimal(mpmath.nstr(mpmath.mpf(value), 45, strip_zeros=False, min_fixed=-100, max_fixed=100))
    q = Decimal(1).scaleb(-decimals)
    rounded = d.quantize(q, rounding=ROUND_HALF_EVEN)
    # A value computed in double precision carries a relative error far
    # below 1e-12; it must print the same digits, so the exact value has to
    # keep that far from the boundaries of its last digit, and must not be 0
    # (a computed zero may come out as -0).
    if d == 0:
        raise SystemExit('value 0 in a field of %d decimals: its sign is not stable' % decimals)
    room = min(abs(d - (rounded - q / 2)), abs(d - (rounded + q / 2)))
    if room <= max(abs(d), 1) * Decimal('1e-12'):
        raise SystemExit('value %s is too close to a rounding boundary of %d decimals' % (d, decimals))
    text = '%s' % rounded
    if rounded == 0 and d < 0:
        text = '-' + text.lstrip('-')
    return text.rjust(width)


def bounded(value, width, decimals):
    """fixed(), or where that is wider than the field, exponent form with the
    most digits that fit: the F field is followed by more text on its line."""
    text = fixed(value, width, decimals)
    if len(text) <= width:
        return text
    m = mpmath.mpf(value)
    for digits in range(max(width - 6, 0), -1, -1):
        # The exact value rounded to `digits` decimals of its mantissa, in
        # the form C's printf("%.*E") writes.
        e = int(mpmath.floor(mpmath.log10(abs(m))))
        mant = Decimal(mpmath.nstr(m / mpmath.mpf(10) ** e, 45, strip_zeros=False))
        q = Decimal(1).scaleb(-digits)
        r = mant.quantize(q, rounding=ROUND_HALF_EVEN)
        if abs(r) >= 10:
            e += 1
            r = (mant / 10).quantize(q, rounding=ROUND_HALF_EVEN)
        room = min(abs(mant - (r - q / 2)), abs(mant - (r + q / 2)))
        if room <= abs(mant) * Decimal('1e-12'):
            raise SystemExit('value %s is too close to a rounding boundary' % m)
        text = '%sE%s%02d' % (r, '+' if e >= 0 else '-', abs(e))
        if len(text) <= width:
            return text.rjust(width)
    return text


def solve(a, b):
    n = len(a)
    m = [row[:] + [b[i]] for i, row in enumerate(a)]
    for c in range(n):
        p = next(r for r in range(c, n) if m[r][c] != 0)
        m[c], m[p] = m[p], m[c]
        for r in range(n):
            if r != c and m[r][c] != 0:
                f = m[r][c] / m[c][c]
                m[r] = [x - f * y for x, y in zip(m[r], m[c])]
    return [m[i][n] / m[i][i] for i in range(n)]


def inverse(a):
    n = len(a)
    cols = [solve(a, [Fr(int(i == j)) for i in range(n)]) for j in range(n)]
    return [[cols[j][i] for j in range(n)] for i in range(n)]


def prob_student(nu, t):
    return mpmath.betainc(mpmath.mpf(nu) / 2, mpmath.mpf(1) / 2, 0,
                          mpmath.mpf(nu) / (nu + mpmath.mpf(t) ** 2), regularized=True)


def prob_fisher(nu1, nu2, f):
    return mpmath.betainc(mpmath.mpf(nu2) / 2, mpmath.mpf(nu1) / 2, 0,
                          mpmath.mpf(nu2) / (nu2 + nu1 * mpmath.mpf(f)), regularized=True)


def report(columns, names, y, constant):
    """columns: list of design columns (lists of Fractions), names: their names."""
    n = len(y)
    x = [[Fr(1)] * n] + columns if constant else columns
    lb = 0 if constant else 1
    p = len(x)
    xtx = [[sum(a * b for a, b in zip(ci, cj)) for cj in x] for ci in x]
    xty = [sum(a * b for a, b in zip(ci, y)) for ci in x]
    b = solve(xtx, xty)
    cov = inverse(xtx)
    ycalc = [sum(b[k] * x[k][i] for k in range(p)) for i in range(n)]
    ybar = sum(y) / n
    sst = sum((v - ybar) ** 2 for v in y)
    sse = sum((v - ybar) ** 2 for v in ycalc)
    ssr = sum((v - w) ** 2 for v, w in zip(y, ycalc))
    nu1, nu2 = p - 1, n - p
    r2 = sse / sst
    r2a = 1 - (1 - r2) * (n - 1) / nu2
    vr = ssr / nu2
    f = (sse / nu1) / vr
    LAST_FIT.clear()
    LAST_FIT.update(b=b, cov=[[c * vr for c in row] for row in cov], vr=vr, r2=r2, r2a=r2a, f=f,
                    prob=prob_fisher(nu1, nu2, mpmath.mpf(f.numerator) / f.denominator),
                    ybar=ybar, sst=sst, sse=sse, ssr=ssr, n=n, npar=p, nu1=nu1, nu2=nu2)
    lines = ['=' * 73, 'Data file  : Olsfit.Out']
    for c, name in enumerate(names, 1):
        lines.append('x%d         : %s' % (c, name))
    lines.append('y          : LHSVar')
    formula = 'y = ' + ('b0 + ' if constant else '') + 'b1.x1' + ''.join(
        ' + b%d.x%d' % (i, i) for i in range(2, len(names) + 1))
    lines.append('Function   : ' + formula)
    lines += ['-' * 73,
              'Parameter    Est.value         Std.dev.        t Student       Prob(>|t|)',
              '-' * 73]
    for k in range(p):
        var = cov[k][k] * vr
        se = mpmath.sqrt(mpmath.mpf(var.numerator) / var.denominator)
        bk = mpmath.mpf(b[k].numerator) / b[k].denominator
        t = bk / se
        lines.append(('b%d' % (k + lb)).rjust(5) + fixed(bk, 17, 8) + fixed(se, 17, 8) +
                     fixed(t, 17, 2) + fixed(prob_student(nu2, t), 17, 4))
    lines.append('-' * 73)
    lines.append('Number of observations            : n   = %5d' % n)
    lines.append('Residual error                    : s   = ' +
                 fixed(mpmath.sqrt(mpmath.mpf(vr.numerator) / vr.denominator), 10, 8))
    if 0 <= r2 <= 1:
        lines.append('Coefficient of determination      : r2  = ' + fixed(mpmath.mpf(r2.numerator) / r2.denominator, 10, 8))
    if 0 <= r2a <= 1:
        lines.append('Adjusted coeff. of determination  : r2a = ' + fixed(mpmath.mpf(r2a.numerator) / r2a.denominator, 10, 8))
    fm = mpmath.mpf(f.numerator) / f.denominator
    lines.append('Variance ratio (explained/resid.) : F   = ' + bounded(fm, 10, 4) +
                 '    Prob(>F) = ' + fixed(prob_fisher(nu1, nu2, fm), 6, 4))
    if n < 2000:
        lines += ['-' * 73,
                  '  i        Y obs.       Y calc.      Residual      Std.dev.      Std.res.',
                  '-' * 73]
        s = mpmath.sqrt(mpmath.mpf(vr.numerator) / vr.denominator)
        for i in range(n):
            r = y[i] - ycalc[i]
            rm = mpmath.mpf(r.numerator) / r.denominator
            lines.append('%3d' % (i + 1) + fixed(y[i], 14, 4) + fixed(mpmath.mpf(ycalc[i].numerator) / ycalc[i].denominator, 14, 4) +
                         fixed(rm, 14, 4) + fixed(s, 14, 4) + fixed(rm / s, 14, 4))
        lines.append('=' * 73)
    return '\n'.join(lines) + '\n'


LAST_FIT = {}


def dump_values(name):
    """Prints the numbers the result headers of a case must hold."""
    CASES[name]()
    fit = LAST_FIT
    num = lambda v: mpmath.nstr(mpmath.mpf(v.numerator) / v.denominator if isinstance(v, Fr) else v, 12)
    print('b', [num(v) for v in fit['b']])
    print('se', [num(mpmath.sqrt(mpmath.mpf(fit['cov'][k][k].numerator) / fit['cov'][k][k].denominator)) for k in range(len(fit['b']))])
    print('cov', [[num(v) for v in row] for row in fit['cov']])
    print('summary', [num(fit[k]) for k in ('vr', 'r2', 'r2a', 'f', 'prob', 'ybar', 'sst', 'sse', 'ssr')],
          fit['n'], fit['npar'], fit['nu1'], fit['nu2'])


def dummies(values, levels):
    return [[Fr(int(v == level)) for v in values] for level in range(2, levels + 1)]


def frs(values):
    return [Fr(v) for v in values]


CASES = {}

# Two real variables with a constant term.
CASES['two_reals'] = lambda: report(
    [frs([1, 2, 3, 4, 5, 6, 7, 8]), frs([2, 1, 4, 3, 6, 5, 8, 7])], ['income', 'size'],
    frs([3, 4, 8, 9, 14, 13, 19, Fr(37, 2)]), True)

# One categorical variable with three levels (region) and one real (income).
REGION = [1, 2, 3, 2, 1, 3, 2, 3, 1]
INCOME = [10, 12, 15, 11, 9, 16, 13, 14, 8]
CASES['region'] = lambda: report(
    dummies(REGION, 3) + [frs(INCOME)], ['region2', 'region3', 'income'],
    frs([21, 30, 36, 27, Fr(39, 2), Fr(77, 2), 31, 35, 17]), True)

# No constant term.
CASES['no_constant'] = lambda: report(
    [frs([1, 2, 3, 4, 5, 6]), frs([1, 0, 1, 0, 1, 1])], ['x', 'z'],
    frs([Fr(5, 2), 4, Fr(15, 2), 8, 12, Fr(29, 2)]), False)

# More than nine design columns: a categorical variable of nine levels
# (eight dummies) between two real variables.
HOURS = [38, 40, 35, 42, 37, 45, 39, 41, 36, 44, 38, 40, 43, 37, 39, 41, 42, 36, 40, 38]
SECTOR = [1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 5]
TENURE = [3, 7, 2, 9, 4, 12, 6, 1, 8, 5, 10, 3, 7, 2, 11, 4, 6, 9, 1, 8]
WAGE = [410, 472, 395, 520, 431, 588, 463, 449, 498, 437, Fr(1013, 2), 418, 533, 427,
        Fr(1211, 2), 471, 511, 531, 450, 464]
CASES['many_columns'] = lambda: report(
    [frs(HOURS)] + dummies(SECTOR, 9) + [frs(TENURE)],
    ['hours'] + ['sector%d' % L for L in range(2, 10)] + ['tenure'], frs(WAGE), True)

# 1999 observations: x = -999..999, residuals even in x and summing to 0, so
# the fit is exactly y = 43/16 + 3x/8.
X1999 = list(range(-999, 1000))
E1999 = [-16 if x == 0 else (8 if abs(x) % 2 else -8) for x in X1999]
CASES['obs1999'] = lambda: report([frs(X1999)], ['x'],
                          [Fr(43, 16) + Fr(3 * x, 8) + e for x, e in zip(X1999, E1999)], True)

# 2000 observations: x = 1..2000, residuals +8, -8, -8, +8 in every block of
# four, orthogonal to the constant and to x, so the fit is exactly y = 43/16 + 3x/8.
X2000 = list(range(1, 2001))
E2000 = [(8, -8, -8, 8)[(x - 1) % 4] for x in X2000]
CASES['obs2000'] = lambda: report([frs(X2000)], ['x'],
                          [Fr(43, 16) + Fr(3 * x, 8) + e for x, e in zip(X2000, E2000)], True)

if __name__ == '__main__':
    import sys
    if len(sys.argv) == 3 and sys.argv[1] == 'values':
        dump_values(sys.argv[2])
        raise SystemExit(0)
    for name, make in CASES.items():
        try:
            text = make()
        except SystemExit as fault:
            raise SystemExit('%s: %s' % (name, fault))
        with open(name + '.report.txt', 'w') as out:
            out.write(text)
