#!/usr/bin/env python3
"""Exact least-squares answers for the NIST StRD linear designs as the tests
store them, by rational arithmetic: writes exact.csv beside this script.

Two variants of each design:
  double   the design the accuracy test forms in double precision: y and the
           predictors parsed to double, powers of x formed by pow() in double;
  float32  the program's real input: every value of that design (and y)
           rounded to single precision.
Every stored value is a binary fraction, so the normal equations are solved
exactly with fractions.Fraction; square roots are taken in 40-digit decimals.

Columns: dataset, variant, quantity (B, SD, ResidualSD, R2), index, value.
"""
import csv
import os
import struct
from decimal import Decimal, getcontext
from fractions import Fraction

getcontext().prec = 40
HERE = os.path.dirname(os.path.abspath(__file__))

# name, polynomial degree in x1 (0: every predictor column as it stands),
# constant term
DATASETS = [
    ("norris", 1, True), ("pontius", 2, True), ("noint1", 1, False), ("noint2", 1, False),
    ("filip", 10, True), ("longley", 0, True), ("wampler1", 5, True), ("wampler2", 5, True),
    ("wampler3", 5, True), ("wampler4", 5, True), ("wampler5", 5, True),
]


def single(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def design(name, degree, variant):
    with open(os.path.join(HERE, name + ".csv")) as f:
        rows = [[float(v) for v in r] for r in list(csv.reader(f))[1:] if r]
    ys, xs = [], []
    for r in rows:
        cols = [r[1] ** j for j in range(1, degree + 1)] if degree > 0 else r[1:]
        y = r[0]
        if variant == "float32":
            cols = [single(c) for c in cols]
            y = single(y)
        ys.append(Fraction(y))
        xs.append([Fraction(c) for c in cols])
    return ys, xs


def inverse(g):
    p = len(g)
    a = [row[:] + [Fraction(int(i == j)) for j in range(p)] for i, row in enumerate(g)]
    for c in range(p):
        piv = next(r for r in range(c, p) if a[r][c] != 0)
        a[c], a[piv] = a[piv], a[c]
        d = a[c][c]
        a[c] = [v / d for v in a[c]]
        for r in range(p):
            if r != c and a[r][c] != 0:
                f = a[r][c]
                a[r] = [vr - f * vc for vr, vc in zip(a[r], a[c])]
    return [row[p:] for row in a]


def sqrt(fr):
    return (Decimal(fr.numerator) / Decimal(fr.denominator)).sqrt()


def dec(fr):
    return Decimal(fr.numerator) / Decimal(fr.denominator)


def main():
    out = [["dataset", "variant", "quantity", "index", "value"]]
    for name, degree, constant in DATASETS:
        for variant in ("double", "float32"):
            ys, xs = design(name, degree, variant)
            rows = [([Fraction(1)] if constant else []) + x for x in xs]
            n, p = len(rows), len(rows[0])
            g = [[sum(r[i] * r[j] for r in rows) for j in range(p)] for i in range(p)]
            c = [sum(r[i] * y for r, y in zip(rows, ys)) for i in range(p)]
            ginv = inverse(g)
            b = [sum(ginv[i][j] * c[j] for j in range(p)) for i in range(p)]
            fitted = [sum(bi * ri for bi, ri in zip(b, r)) for r in rows]
            ssr = sum((y - f) ** 2 for y, f in zip(ys, fitted))
            vr = ssr / (n - p)
            ybar = sum(ys) / n
            sst = sum((y - ybar) ** 2 for y in ys)
            sse = sum((f - ybar) ** 2 for f in fitted)
            first = 0 if constant else 1
            for i in range(p):
                out.append([name, variant, "B", first + i, "%.30E" % dec(b[i])])
            for i in range(p):
                out.append([name, variant, "SD", first + i, "%.30E" % sqrt(vr * ginv[i][i])])
            out.append([name, variant, "ResidualSD", "", "%.30E" % sqrt(vr)])
            out.append([name, variant, "R2", "", "%.30E" % dec(sse / sst)])
    with open(os.path.join(HERE, "exact.csv"), "w", newline="") as f:
        csv.writer(f, lineterminator="\n").writerows(out)


if __name__ == "__main__":
    main()
