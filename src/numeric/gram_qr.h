// File: numeric/gram_qr.h
//
// The upper-triangular factor of a tall matrix through its Gram matrix,
// taken twice (Cholesky QR2): R1 is the Cholesky factor of AᵀA; the Gram
// matrix of Q1 = A·R1⁻¹, whose own factor R2 corrects it, gives R = R2·R1.
// The first pass leaves Q1 orthogonal to about κ²·ε (κ the condition number
// of A), the second to the working precision, so R carries the backward
// error of a Householder reduction while every operation over the rows is a
// blocked kernel on a block of them (the sums of products, and a row-wise
// triangular solve), which runs at the machine's speed where the Householder
// fold of numeric/tall_qr.h, column by column, cannot.
//
// The route is safe only while κ²·ε stays far below 1. It refuses a matrix
// whose first factor's estimated condition exceeds kGramConditionLimit, or
// whose Gram matrix is not numerically positive definite (a column that is
// a combination of others, an all-zero column): the caller then reduces by
// Householder QR.
//
// Internal to the numerical layer: the least-squares fit uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace olsfit::qr_detail {

// Largest 1-norm condition estimate of R1 for which the route is taken. At
// 1e5, κ²·ε is about 1e-6: the first pass's Q1 is orthogonal to six digits
// and the second pass brings it to the working precision with a wide margin
// for the growth of rounding errors with the number of rows.
inline constexpr double kGramConditionLimit = 1e5;

// Rows per block: a block of a few dozen columns stays in the second-level
// cache between the products of the second pass.
inline constexpr int kGramBlockRows = 1024;

// Distance between a block's columns. Not a power of two: the triangular
// solve reads a run of rows from every column at once, and columns a power
// of two apart would all fall into the same few sets of the first-level
// cache and evict one another.
inline constexpr int kGramBlockStride = kGramBlockRows + 8;

// Writes rows First..First+Rows−1 (0-based, Rows <= kGramBlockRows) of
// [A | b] into Block, column-major with leading dimension kGramBlockStride:
// element (i, j) at Block[j·kGramBlockStride + i], the Cols columns of A
// followed by b.
using RowBlockFiller = std::function<void(std::int64_t first, int rows, double* block)>;

// The factor of [A | b] for N rows (N >= Cols >= 1): R (Cols × Cols,
// column-major, upper triangle; 0 below) and Qᵀb (Cols), with A = Q·R and
// Q's columns orthonormal. Returns false, leaving R and Qtb unspecified, when
// the route is not safe for A.
[[nodiscard]] bool GramTriangle(std::int64_t n, int cols, const RowBlockFiller& fill,
                                std::vector<double>& r, std::vector<double>& qtb);

// The first pass alone: AᵀA of the Cols columns of A that Fill writes
// (column-major, Cols × Cols, the upper triangle; 0 below), each element
// summed in eight lanes a block of rows at a time.
[[nodiscard]] std::vector<double> GramMatrix(std::int64_t n, int cols, const RowBlockFiller& fill);

// GramTriangle from the second pass on, given the first pass's AᵀA (as
// GramMatrix gives it). The first pass only has to make A·R1⁻¹ well
// conditioned, so Gram may come from the columns as they were before a
// scaling that Fill applies, rescaled: the second pass reads A as Fill
// writes it, and R is that matrix's factor.
[[nodiscard]] bool GramTriangle(std::int64_t n, int cols, std::vector<double> gram,
                                const RowBlockFiller& fill, std::vector<double>& r,
                                std::vector<double>& qtb);

}  // namespace olsfit::qr_detail
