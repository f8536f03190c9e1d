// File: numeric/design_source.h
//
// The explanatory variables of a fit as the fit's passes read them: one
// variable over a run of observations at a time, in double precision. No
// pass of the fit needs the whole observation-by-variable design at once
// (the tall reduction, the refinement and the fitted values each go a block
// of rows at a time), so a source may keep its data in whatever form it has
// them: the variable-major TMatrix of numeric/matrices.h (MatrixDesign
// below), or an input's single-precision values and category codes,
// expanded a block at a time and never held whole in double.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "numeric/matrices.h"

namespace olsfit {

class DesignSource {
 public:
  virtual ~DesignSource() = default;

  // Writes the values of variable J (1-based) at observations First + 1 ..
  // First + Out.size() into Out. Every call for the same values gives the
  // same doubles.
  virtual void Column(int j, std::size_t first, std::span<double> out) const = 0;
};

// Calls Visit(First, Values) for variable J over observations 1..N, a block
// of Block.size() observations at a time (the last may be shorter): Values
// is the front of Block, filled by the source, for observations First + 1
// onwards.
template <typename Visit>
void ForEachBlock(const DesignSource& x, int j, std::size_t n, std::span<double> block,
                  Visit visit) {
  for (std::size_t first = 0; first < n; first += block.size()) {
    const std::span<double> part = block.first(std::min(block.size(), n - first));
    x.Column(j, first, part);
    visit(first, std::span<const double>(part));
  }
}

// A variable-major TMatrix (X[j][i], observation i from 1) as a source.
class MatrixDesign final : public DesignSource {
 public:
  explicit MatrixDesign(const TMatrix& x) : x_(x) {}

  void Column(int j, std::size_t first, std::span<double> out) const override {
    const std::span<const double> stored =
        x_[static_cast<std::size_t>(j)].subspan(1 + first, out.size());
    std::copy(stored.begin(), stored.end(), out.begin());
  }

 private:
  const TMatrix& x_;
};

}  // namespace olsfit
