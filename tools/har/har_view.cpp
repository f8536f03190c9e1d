/*
 * Turns a header read by the HAR library into what the commands show and check. The kind of the
 * header decides the path: string lists and integer matrices are described from their own counts,
 * while real arrays go through RealDims, which turns the seven stored size slots into a list of
 * DimView. DimensionsText and CheckHeaderShape both build on that list, so the sizes shown are the
 * sizes checked. Sizes alone are enough to describe a header; only CheckHeaderShape and RealValues
 * look at its data.
 */
#include "tools/har/har_view.h"

#include <algorithm>
#include <limits>

#include "har/header_kind.h"
#include "tools/har/text_format.h"

namespace olsfit::hartool {

namespace {

// a × b for non-negative factors, saturating at the largest int64: the sizes
// of a header whose data was never read (too large to hold) can multiply
// beyond any fixed width.
int64_t SaturatingProduct(int64_t a, int64_t b) {
  int64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<int64_t>::max();
  return product;
}

}  // namespace

std::string DimView::Label(int32_t i) const {
  // Slot 0 of the list is not a name, so a list of 4 entries labels indexes 1 to 3, and index 4
  // gives "4". An empty name also falls back to the number.
  if (elements != nullptr && i >= 1 && static_cast<size_t>(i) < elements->size()) {
    const std::string& name = (*elements)[static_cast<size_t>(i)];
    if (!name.empty()) return name;
  }
  return std::to_string(i);
}

std::string HeaderName(const THeadRecz& head) { return std::string(TrimRight(head.Name)); }

std::string StoredType(const THeadRecz& head) {
  return head.OrgHeadType.empty() ? head.HeadType : head.OrgHeadType;
}

bool IsStringHeader(const THeadRecz& head) {
  return Traits(KindOf(head)).layout == DataLayout::kStringList;
}
bool IsIntHeader(const THeadRecz& head) {
  return Traits(KindOf(head)).layout == DataLayout::kIntMatrix;
}
bool IsRealHeader(const THeadRecz& head) { return IsRealArrayLayout(KindOf(head)); }

std::vector<DimView> RealDims(const THeadRecz& head) {
  int32_t ndim = std::clamp(head.NDim, 0, 7);
  // Dimension k sits in slot 8 - k, so dimension 1 is in slot 7. With NDim 1 and sizes 4, 1, 3 the
  // search from 7 down stops at k = 3, and the middle size 1 is kept. A size of 0 also counts as
  // not 1.
  for (int32_t k = 7; k > ndim; --k) {
    if (head.Dims[8 - k] != 1) {
      ndim = k;
      break;
    }
  }
  std::vector<DimView> dims;
  int64_t stride = 1;
  for (int32_t k = 1; k <= ndim; ++k) {
    const int slot = 8 - k;
    DimView dim;
    dim.size = head.Dims[slot];
    dim.set = head.SetNames[slot];
    const PStrVec& list = head.SetElements[slot];
    // The list needs one entry more than the size because slot 0 is unused; a shorter list is
    // ignored as a whole. The pointer is borrowed from head, which must outlive the DimView.
    if (list != nullptr && list->size() > static_cast<size_t>(std::max(dim.size, 0))) {
      dim.elements = list.get();
    }
    dim.stride = stride;
    // Sizes 4, 1, 3 give strides 1, 4, 4. A negative size counts as 0, as it does in
    // CheckHeaderShape.
    stride = SaturatingProduct(stride, std::max(dim.size, 0));
    dims.push_back(std::move(dim));
  }
  return dims;
}

std::span<const float> RealValues(const THeadRecz& head) { return head.HeadMat.Values(); }

std::string DimensionsText(const THeadRecz& head) {
  if (IsStringHeader(head)) {
    return std::to_string(head.NStrings) + " length " + std::to_string(head.LenString);
  }
  if (IsIntHeader(head)) return std::to_string(head.NRows) + "*" + std::to_string(head.NCols);
  const auto dims = RealDims(head);
  if (dims.empty()) return "1";
  std::string text;
  for (const auto& dim : dims) {
    if (!text.empty()) text += '*';
    text +=
        dim.set.empty() ? std::to_string(dim.size) : dim.set + "(" + std::to_string(dim.size) + ")";
  }
  return text;
}

bool CheckHeaderShape(const THeadRecz& head, std::string& msg) {
  msg.clear();
  if (IsStringHeader(head)) {
    // One entry more than NStrings is required, slot 0 being unused: 3 strings need a list of 4. A
    // header announcing no strings passes without a list.
    if (head.NStrings > 0 && (head.StringRec == nullptr ||
                              head.StringRec->size() <= static_cast<size_t>(head.NStrings))) {
      msg = "header " + HeaderName(head) + " holds fewer strings than it announces";
      return false;
    }
    return true;
  }
  if (IsIntHeader(head)) {
    if (head.NRows > 0 && head.NCols > 0 &&
        (head.IntData == nullptr || head.IntData->Rows() != head.NRows ||
         head.IntData->Cols() != head.NCols)) {
      msg = "header " + HeaderName(head) + " holds no matrix of its sizes";
      return false;
    }
    return true;
  }
  if (!IsRealHeader(head)) {
    msg =
        "header " + HeaderName(head) + " has the type " + head.HeadType + ", which har cannot show";
    return false;
  }
  // Starting from 1 makes a header without dimensions require exactly one value, while any size of
  // 0 requires none.
  int64_t count = 1;
  for (const auto& dim : RealDims(head)) count = SaturatingProduct(count, std::max(dim.size, 0));
  if (static_cast<int64_t>(RealValues(head).size()) != count) {
    msg = "header " + HeaderName(head) + " holds " + std::to_string(RealValues(head).size()) +
          " values for sizes " + DimensionsText(head);
    return false;
  }
  return true;
}

}  // namespace olsfit::hartool
