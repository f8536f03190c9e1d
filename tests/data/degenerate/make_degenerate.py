#!/usr/bin/env python3
"""Designs at the degenerate ends of least squares and their exact answers.

Every design is made as the program sees it: values that single precision
holds exactly. The answers are computed in rational arithmetic (fractions):
the fitted values are the projection of y on the span of the design's
columns, found from a largest set of independent columns (exact Gaussian
elimination), so a design with dropped directions gets its identifiable
quantities exactly; the probabilities come from mpmath's regularised
incomplete beta function at 50 digits.

Conventions of the program where the formulas have no value: SSt = 0 gives
R2 = R2a = F = 0 and Prob(F) = 1; an exact fit (SSr = 0) gives F = inf
(stored as the largest single) and Prob(F) = 0; no residual degrees of
freedom gives R2 = 1, R2a = 0, F = 0, Prob(F) = 1; a standard error of 0
gives t = 0 and Prob = 1. Parameters of a rank-deficient design are not
identified: only Npar, Nu2, fitted values, SSr, SSe, R2, R2a, Vr, F and
Prob(F) are written for them.

Run from this directory: python3 make_degenerate.py > degenerate.csv
"""
from fractions import Fraction as Fr
import os
import struct
import sys

import mpmath

# The exact solver of the end-to-end reports: normal equations in fractions.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..',
                                'regression', 'expected'))
from reference_fit import inverse, solve  # noqa: E402

mpmath.mp.dps = 50


def single(x):
    """x rounded to single precision, as a Fraction (exact)."""
    return Fr(struct.unpack('f', struct.pack('f', float(x)))[0])


def independent_columns(cols):
    """Indices of a largest set of linearly independent columns (exact)."""
    basis = []  # reduced vectors with their pivot
    chosen = []
    for j, c in enumerate(cols):
        v = list(c)
        for pivot, b in basis:
            if v[pivot] != 0:
                f = v[pivot] / b[pivot]
                v = [a - f * bb for a, bb in zip(v, b)]
        nz = next((i for i, a in enumerate(v) if a != 0), None)
        if nz is not None:
            basis.append((nz, v))
            chosen.append(j)
    return chosen


def mp(x):
    return mpmath.mpf(x.numerator) / x.denominator if isinstance(x, Fr) else mpmath.mpf(x)


def prob_student(nu, t):
    if nu < 1:
        return mpmath.mpf(0)
    return mpmath.betainc(mpmath.mpf(nu) / 2, mpmath.mpf(1) / 2, 0,
                          mpmath.mpf(nu) / (nu + t ** 2), regularized=True)


def prob_fisher(nu1, nu2, f):
    return mpmath.betainc(mpmath.mpf(nu2) / 2, mpmath.mpf(nu1) / 2, 0,
                          mpmath.mpf(nu2) / (nu2 + nu1 * f), regularized=True)


def answer(name, xs, y, constant=True):
    xs = [[single(v) for v in c] for c in xs]
    y = [single(v) for v in y]
    n = len(y)
    rows = [('design', 'constant', 0, int(constant))]
    for j, c in enumerate(xs, 1):
        rows += [('design', 'x%d' % j, i + 1, v) for i, v in enumerate(c)]
    rows += [('design', 'y', i + 1, v) for i, v in enumerate(y)]

    design = ([[Fr(1)] * n] if constant else []) + xs
    keep = independent_columns(design)
    rank = len(keep)
    basis = [design[k] for k in keep]
    gram = [[sum(a * b for a, b in zip(ci, cj)) for cj in basis] for ci in basis]
    coef = solve(gram, [sum(a * b for a, b in zip(ci, y)) for ci in basis])
    fitted = [sum(coef[k] * basis[k][i] for k in range(rank)) for i in range(n)]
    ybar = sum(y) / n
    sst = sum((v - ybar) ** 2 for v in y)
    ssr = sum((a - b) ** 2 for a, b in zip(y, fitted))
    sse = sum((v - ybar) ** 2 for v in fitted)
    nu1, nu2 = rank - 1, n - rank
    out = {'Npar': rank, 'Nu1': nu1, 'Nu2': nu2}
    if nu2 <= 0:
        out.update(Vr=0, R2=1, R2a=0, F=0, ProbF=1)
    else:
        vr = ssr / nu2
        out.update(Vr=vr, SSr=ssr, SSt=sst)
        if sst == 0:
            out.update(R2=0, R2a=0, F=0, ProbF=1, SSe=0)
        else:
            r2 = sse / sst
            out.update(SSe=sse, R2=r2, R2a=1 - (1 - r2) * (n - 1) / nu2)
            if nu1 <= 0:
                out.update(F=0, ProbF=1)
            elif vr == 0:
                out.update(F='inf', ProbF=0)
            else:
                f = (sse / nu1) / vr
                out.update(F=f, ProbF=prob_fisher(nu1, nu2, mp(f)))
    for key, value in out.items():
        rows.append(('expect', key, 0, value))
    rows += [('expect', 'fitted', i + 1, v) for i, v in enumerate(fitted)]
    if rank == len(design):
        # Full rank: the estimates, their standard errors, t and Prob.
        inv = inverse(gram)
        vr = out['Vr']
        lb = 0 if constant else 1
        for k in range(rank):
            var = inv[k][k] * vr
            se = mpmath.sqrt(mp(var))
            t = mp(coef[k]) / se if var > 0 else mpmath.mpf(0)
            p = prob_student(nu2, t) if var > 0 else mpmath.mpf(1)
            rows += [('expect', 'b', k + lb, coef[k]), ('expect', 'se', k + lb, se),
                     ('expect', 't', k + lb, t), ('expect', 'prob', k + lb, p)]
    for kind, key, index, value in rows:
        if isinstance(value, Fr):
            text = mpmath.nstr(mp(value), 30)
        elif isinstance(value, str):
            text = value
        else:
            text = mpmath.nstr(mpmath.mpf(value), 30)
        print('%s,%s,%s,%d,%s' % (name, kind, key, index, text))


def main():
    print('case,kind,key,index,value')
    k20 = list(range(1, 21))
    answer('constant_y', [k20, [(k * k) % 7 for k in k20]], [3.25] * 20)
    answer('constant_y_n1000', [[k % 37 for k in range(1000)], [(k * 13) % 101 for k in range(1000)]],
           [0.1] * 1000)
    answer('exact_binary_slope', [list(range(1, 11))], [2 * k + 0.5 for k in range(1, 11)])
    answer('exact_slope_7_3', [[3 * k for k in range(1, 11)]], [7 * k + 2 for k in range(1, 11)])
    answer('exact_slope_7_3_n3', [[3, 6, 9]], [9, 16, 23])
    answer('near_exact_two_variables', [[1, 2, 3, 4, 5, 6], [3, 1, 4, 1, 5, 9]],
           [0.1 + 3 * a - b / 3 for a, b in zip([1, 2, 3, 4, 5, 6], [3, 1, 4, 1, 5, 9])])
    answer('n_equals_p', [[1, 2, 4], [1, 0, 3]], [5, 3, 8])
    answer('n_is_p_plus_1', [[1, 2, 4, 7], [1, 0, 3, 2]], [5, 3, 8, 6])
    e = [1, -2, 1] * 10
    answer('tiny_r2', [list(range(1, 31))], [a + k * 2 ** -20 for a, k in zip(e, range(1, 31))])
    noise = [0.5, -1.25, 0.75, 2.0, -0.5, -1.5, 1.0, 0.25, -0.75]
    level = [1, 2, 3, 2, 1, 3, 2, 3, 1]
    income = [10, 12, 15, 11, 9, 16, 13, 14, 8]
    y = [3 + 2 * (l == 2) + 5 * (l == 3) + 0.5 * x + u for l, x, u in zip(level, income, noise)]
    d2 = [int(l == 2) for l in level]
    d3 = [int(l == 3) for l in level]
    answer('zero_column', [d2, d3, [0] * 9, income], y)
    answer('two_equal_columns', [income, d2, income], y)
    answer('real_column_sum_of_dummies', [d2, d3, [a + b for a, b in zip(d2, d3)], income], y)


if __name__ == '__main__':
    main()
