// `har diff`: what differs between two HAR files.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "har/har_edit.h"
#include "har/har_reader.h"
#include "har/header_kind.h"
#include "tools/har/commands.h"
#include "tools/har/har_view.h"
#include "tools/har/text_format.h"
#include "tools/har/tool_output.h"

namespace olsfit::hartool {

namespace {

// Status 1 means the comparison ran and found something; 2 means it could not be made or its
// report could not be written.
constexpr int kExitDiffer = 1;
constexpr int kExitDiffError = 2;

// Fills headers in file order. It returns false when the read fails, a header is refused for its
// size or one has a bad shape; headers may then be partly filled, so the caller must not compare
// it.
bool ReadAll(const std::string& path, bool all_headers, std::vector<PHeadRec>& headers,
             std::string& msg) {
  // A header the memory check refuses cannot be compared: the first one
  // ends the comparison.
  struct SkipReporter : HarReadReporter {
    std::string path;
    std::string skipped;
    void HeaderSkipped(const THeadRecz& head, const std::string& reason) override {
      if (skipped.empty()) {
        skipped =
            "header " + HeaderName(head) + " of " + path + " is too large to compare: " + reason;
      }
    }
  } reporter;
  reporter.path = path;
  std::string bad_shape;
  // The shape is checked before reserved names are filtered out, so a misshapen reserved header
  // fails the file even when it would not be compared. The callback returns true either way and
  // leaves the verdict to the test after the read.
  const auto keep = [&](PHeadRec& head, std::string&) {
    if (bad_shape.empty() && !CheckHeaderShape(*head, bad_shape)) {
      bad_shape = path + ": " + bad_shape;
    }
    // The reserved headers record how and when a file was made rather
    // than what it holds.
    if (all_headers || !IsReservedHeaderName(HeaderName(*head))) headers.push_back(std::move(head));
    return true;
  };
  if (!ReadHarHeaders(path, /*ignore_bad_headers=*/false, reporter, keep, msg)) return false;
  if (!reporter.skipped.empty() || !bad_shape.empty()) {
    msg = reporter.skipped.empty() ? bad_shape : reporter.skipped;
    return false;
  }
  return true;
}

// Compare and OnlyIn find the differences and hand each to Report, the one place that counts and
// prints them, so the count and the output cannot drift apart. The stream is held by reference and
// must outlive the object.
class Differ {
 public:
  // legend is called before the first difference is printed.
  Differ(double rel, std::ostream& out, std::function<void()> legend)
      : rel_(rel), out_(out), legend_(std::move(legend)) {}

  int64_t differences() const { return differences_; }

  void OnlyIn(std::string_view side, const THeadRecz& head) {
    Report("only in " + std::string(side) + ": " + HeaderName(head));
  }

  // The kinds must agree before any data is read, because the branch is chosen from a alone and
  // the chosen method reads the same fields of b. A different long name is reported but does not
  // end the comparison.
  void Compare(const THeadRecz& a, const THeadRecz& b) {
    const std::string name = HeaderName(a);
    if (KindOf(a) != KindOf(b)) {
      Report(name + ": type A " + StoredType(a) + ", B " + StoredType(b));
      return;
    }
    if (a.LongName != b.LongName) {
      Report(name + ": long name A \"" + a.LongName + "\", B \"" + b.LongName + "\"");
    }
    if (IsStringHeader(a)) {
      CompareStrings(name, a, b);
    } else if (IsIntHeader(a)) {
      CompareInts(name, a, b);
    } else if (IsRealHeader(a)) {
      CompareReals(name, a, b);
    }
  }

 private:
  void Report(const std::string& line) {
    if (differences_ == 0) legend_();
    ++differences_;
    out_ << line << '\n';
  }

  void CompareStrings(const std::string& name, const THeadRecz& a, const THeadRecz& b) {
    if (a.NStrings != b.NStrings) {
      Report(name + ": strings A " + std::to_string(a.NStrings) + ", B " +
             std::to_string(b.NStrings));
    }
    // With 3 strings in A and 5 in B, the counts are reported and strings 1 to 3 are still
    // compared. StringRec is indexed from 1.
    const int32_t common = std::min(a.NStrings, b.NStrings);
    for (int32_t i = 1; i <= common; ++i) {
      const std::string& sa = (*a.StringRec)[static_cast<size_t>(i)];
      const std::string& sb = (*b.StringRec)[static_cast<size_t>(i)];
      if (sa != sb) {
        Report(name + "(" + std::to_string(i) + "): A \"" + sa + "\", B \"" + sb + "\"");
      }
    }
  }

  void CompareInts(const std::string& name, const THeadRecz& a, const THeadRecz& b) {
    if (a.NRows != b.NRows || a.NCols != b.NCols) {
      Report(name + ": dimensions A " + DimensionsText(a) + ", B " + DimensionsText(b));
      return;
    }
    for (int32_t j = 1; j <= a.NCols; ++j) {
      for (int32_t i = 1; i <= a.NRows; ++i) {
        const int32_t va = a.IntData->At(i - 1, j - 1);
        const int32_t vb = b.IntData->At(i - 1, j - 1);
        if (va != vb) {
          Report(name + "(" + std::to_string(i) + "," + std::to_string(j) + "): A " +
                 std::to_string(va) + ", B " + std::to_string(vb));
        }
      }
    }
  }

  bool Agree(float a, float b) const {
    // Equality is the whole test when the tolerance is 0 or below. Otherwise the gap is measured
    // against the larger magnitude: with rel_ 0.01, 100 and 101 agree (1 <= 1.01), while 100 and
    // 102 do not (2 > 1.02).
    if (a == b) return true;
    if (rel_ <= 0) return false;
    const double da = a;
    const double db = b;
    return std::fabs(da - db) <= rel_ * std::max(std::fabs(da), std::fabs(db));
  }

  void CompareReals(const std::string& name, const THeadRecz& a, const THeadRecz& b) {
    const auto da = RealDims(a);
    const auto db = RealDims(b);
    // The sizes must match because the loops below use A's indices on B, and one flat position has
    // to mean the same element in both.
    const bool same_shape =
        da.size() == db.size() &&
        std::equal(da.begin(), da.end(), db.begin(),
                   [](const DimView& x, const DimView& y) { return x.size == y.size; });
    if (!same_shape) {
      Report(name + ": dimensions A " + DimensionsText(a) + ", B " + DimensionsText(b));
      return;
    }
    for (size_t k = 0; k < da.size(); ++k) {
      const std::string dim = std::to_string(k + 1);
      if (da[k].set != db[k].set) {
        Report(name + ": set of dimension " + dim + " A " + SetText(da[k]) + ", B " +
               SetText(db[k]));
      }
      if (da[k].HasElementNames() != db[k].HasElementNames()) {
        Report(name + ": element names of dimension " + dim + " A " +
               (da[k].HasElementNames() ? "known" : "unknown") + ", B " +
               (db[k].HasElementNames() ? "known" : "unknown"));
        continue;
      }
      if (!da[k].HasElementNames()) continue;
      for (int32_t i = 1; i <= da[k].size; ++i) {
        if (da[k].Label(i) != db[k].Label(i)) {
          Report(name + ": element " + std::to_string(i) + " of dimension " + dim + " A " +
                 da[k].Label(i) + ", B " + db[k].Label(i));
        }
      }
    }
    const auto va = RealValues(a);
    const auto vb = RealValues(b);
    if (va.size() != vb.size()) return;  // only for damaged records; sizes agreed
    for (size_t at = 0; at < va.size(); ++at) {
      if (Agree(va[at], vb[at])) continue;
      std::string where;
      for (const DimView& dim : da) {
        // Turns a flat position into a 1-based index in this dimension. With sizes 2 and 3 and
        // strides 1 and 2, position 3 gives 3 / 1 % 2 + 1 = 2 and 3 / 2 % 3 + 1 = 2, so element
        // (2,2). The labels printed are A's.
        const auto index =
            static_cast<int32_t>((static_cast<int64_t>(at) / dim.stride) % dim.size) + 1;
        where += (where.empty() ? "" : ",") + dim.Label(index);
      }
      Report(name + (where.empty() ? "" : "(" + where + ")") + ": A " + ShortestFloat(va[at]) +
             ", B " + ShortestFloat(vb[at]));
    }
  }

  static std::string SetText(const DimView& dim) { return dim.set.empty() ? "(none)" : dim.set; }

  double rel_;
  std::ostream& out_;
  std::function<void()> legend_;
  int64_t differences_ = 0;
};

}  // namespace

int RunDiff(const DiffOptions& options, std::ostream& out, std::ostream& err) {
  std::string msg;
  std::vector<PHeadRec> a;
  std::vector<PHeadRec> b;
  if (!ReadAll(options.file_a, options.all_headers, a, msg) ||
      !ReadAll(options.file_b, options.all_headers, b, msg)) {
    return ReportError(err, msg, kExitDiffError);
  }
  // Opened only after both files were read, so an unreadable input is reported before the output
  // is touched.
  OutputTarget target(options.output, out);
  if (!target.Open(msg)) return ReportError(err, msg, kExitDiffError);
  std::ostream& o = target.stream();
  Differ differ(options.rel, o,
                [&] { o << "A: " << options.file_a << "\nB: " << options.file_b << '\n'; });

  // Headers are matched by name; a name a file holds more than once pairs
  // its first occurrence with the other file's first, and so on.
  std::map<std::string, std::vector<const THeadRecz*>> in_b;
  for (const auto& head : b) in_b[head->Name].push_back(head.get());
  std::map<std::string, size_t> used;
  std::set<const THeadRecz*> matched_b;
  for (const auto& head : a) {
    // operator[] makes an empty list for a name B lacks, which leads to the OnlyIn branch. With
    // three headers of one name in A and two in B, two pairs are compared and the third is only in
    // A.
    auto& candidates = in_b[head->Name];
    size_t& next = used[head->Name];
    if (next < candidates.size()) {
      matched_b.insert(candidates[next]);
      differ.Compare(*head, *candidates[next++]);
    } else {
      differ.OnlyIn("A", *head);
    }
  }
  for (const auto& head : b) {
    if (matched_b.count(head.get()) == 0) {
      differ.OnlyIn("B", *head);
    }
  }
  if (differ.differences() > 0) {
    o << differ.differences() << (differ.differences() == 1 ? " difference\n" : " differences\n");
  }
  // A failed commit outranks the result: the status is 2 even when differences were found.
  if (!target.Commit(msg)) return ReportError(err, msg, kExitDiffError);
  return differ.differences() > 0 ? kExitDiffer : kExitOk;
}

}  // namespace olsfit::hartool
