// File: numeric/matrices.h
//
// The array types of the numerical layer and their allocation rules.
//
// Every array is allocated with indices 0..Ub and filled with zeros (empty
// strings for TStrVector). Observation data use 1..N and leave element 0
// unused; parameter data use 0..Nvar with element 0 for the constant term.
// Routines that work on part of an array receive the bounds explicitly and
// never change an array's length: only the Make* routines do. Bounds are not
// checked against the allocated lengths, so a caller allocates at least up to
// the largest bound it passes. The matrix result codes (kMatOk, ...) are in
// numeric/fmath.h.
//
// A TMatrix is addressed A[i][j] (row i, column j) and holds all of its
// elements in one contiguous row-major block. The matrix of explanatory
// variables is variable-major: X[j][i] is variable j at observation i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/large_block.h"

namespace olsfit {

using TVector = LargeVector<double>;
using TIntVector = std::vector<std::int32_t>;
using TStrVector = std::vector<std::string>;

class TMatrix {
 public:
  TMatrix() = default;

  // Row i as a view: A[i][j] is the element in row i, column j.
  std::span<double> operator[](std::size_t i) {
    return {data_.data() + i * cols_, cols_};
  }
  std::span<const double> operator[](std::size_t i) const {
    return {data_.data() + i * cols_, cols_};
  }

  // Number of rows (Ub1 + 1) and of columns (Ub2 + 1); both 0 when empty.
  std::size_t Rows() const { return rows_; }
  std::size_t Cols() const { return cols_; }
  bool Empty() const { return data_.empty(); }

 private:
  friend void MakeMatrix(TMatrix& a, int ub1, int ub2);

  LargeVector<double> data_;
  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
};

// Ub < 0 releases V (it becomes empty); otherwise V gets the elements
// 0..Ub, all zero. Previous contents are never kept.
void MakeVector(TVector& v, int ub);
void MakeIntVector(TIntVector& v, int ub);
void MakeStrVector(TStrVector& v, int ub);

// Ub1 < 0 or Ub2 < 0 releases A; otherwise A gets rows 0..Ub1, each with
// columns 0..Ub2, all zero.
void MakeMatrix(TMatrix& a, int ub1, int ub2);

// V[k] := A[k][J] for k = Lb..Ub. With a variable-major matrix this gathers
// the values of variables Lb..Ub at observation J.
void CopyMatrixColumn(TVector& v, const TMatrix& a, int lb, int ub, int j);

// The largest of V[Lb..Ub]; Ub >= Lb.
double VectorMax(const TVector& v, int lb, int ub);

}  // namespace olsfit
