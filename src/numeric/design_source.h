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
#include <cstdint>
#include <span>
#include <vector>

#include "numeric/matrices.h"

namespace olsfit {

// The dummy columns of one categorical variable: columns FirstColumn ..
// FirstColumn + Levels − 2 are 1 where Codes (one per observation, the
// first at Codes[0]) holds level 2 .. Levels, and 0 elsewhere; a code that is
// none of those levels (level 1, the base) is 0 in all of them. A row holds
// at most one 1 among them, so a pass can take the row's one term instead of
// a product per column.
struct CategoryColumns {
  int first_column = 0;
  int levels = 0;
  std::span<const float> codes;
};

class DesignSource {
 public:
  virtual ~DesignSource() = default;

  // Writes the values of variable J (1-based) at observations First + 1 ..
  // First + Out.size() into Out. Every call for the same values gives the
  // same doubles.
  virtual void Column(int j, std::size_t first, std::span<double> out) const = 0;

  // The source's dummy columns, grouped by variable in column order; Column
  // gives their values all the same. None unless the source says so.
  virtual std::vector<CategoryColumns> Categories() const { return {}; }
};

// For observations First + 1 .. First + Out.size() of Category: 1 + the
// offset of the row's dummy column from the first (level L gives L − 1),
// or 0 where the row is in none of them.
void CategoryPositions(const CategoryColumns& category, std::size_t first,
                       std::span<std::uint32_t> out);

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

// The columns First..Last of a source as a pass over them takes them: the
// dummy columns of each categorical variable that lies wholly among them
// together, by the one term of a row, and every other column alone. The
// steps keep the columns' order, so a sum over the columns adds its nonzero
// terms in the order it would column by column; the terms it leaves out are
// the exact zeros of the products of 0.
class ColumnSteps {
 public:
  ColumnSteps(const std::vector<CategoryColumns>& categories, int first, int last)
      : first_(first), category_of_(static_cast<std::size_t>(std::max(last - first + 1, 0)), -1) {
    for (const CategoryColumns& category : categories) {
      const int count = category.levels - 1;
      if (count < 1 || category.first_column < first ||
          category.first_column + count - 1 > last) {
        continue;
      }
      for (int k = 0; k < count; ++k) {
        category_of_[static_cast<std::size_t>(category.first_column - first + k)] =
            static_cast<int>(categories_.size());
      }
      categories_.push_back(category);
    }
  }

  // The categories taken together, and the one holding column J (−1 for
  // none).
  const std::vector<CategoryColumns>& Categories() const { return categories_; }
  int CategoryOf(int j) const { return category_of_[static_cast<std::size_t>(j - first_)]; }

  // Alone(j) for each column taken alone and Together(g) at the first column
  // of category g, in the columns' order.
  template <typename Alone, typename Together>
  void ForEach(Alone alone, Together together) const {
    for (std::size_t c = 0; c < category_of_.size(); ++c) {
      const int j = first_ + static_cast<int>(c);
      const int g = category_of_[c];
      if (g < 0) {
        alone(j);
      } else if (categories_[static_cast<std::size_t>(g)].first_column == j) {
        together(static_cast<std::size_t>(g));
      }
    }
  }

 private:
  int first_;
  std::vector<int> category_of_;
  std::vector<CategoryColumns> categories_;
};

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
