#include "regression/text_report.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "numeric/models.h"
#include "regression/text_format.h"
#include "regression/param_tests.h"
#include "support/atomic_replace.h"
#include "support/runtime_fault.h"

namespace olsfit {

namespace {

constexpr double kLargestSingle = std::numeric_limits<float>::max();

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The report file, line by line; any failure of the system is a RuntimeFault.
// The lines go to a temporary file beside the report, which replaces the
// report only when it is complete and on the disk: a full disk or a fault
// halfway leaves the previous report as it was, never half of a new one.
class ReportFile {
 public:
  explicit ReportFile(std::string name) : name_(std::move(name)) {
    if (!replace_.Begin(name_)) {
      throw RuntimeFault("cannot create text report file " + name_ + ": " + replace_.LastError());
    }
    file_.reset(std::fopen(replace_.TempPath().c_str(), "w"));
    if (!file_) Fault("cannot create");
  }

  void Line(const std::string& text) {
    if (std::fputs(text.c_str(), file_.get()) == EOF || std::fputc('\n', file_.get()) == EOF) {
      Fault("cannot write");
    }
  }

  void Close() {
    std::FILE* file = file_.release();
    if (std::fclose(file) != 0) Fault("cannot write");
    if (!replace_.Commit()) {
      throw RuntimeFault("cannot write text report file " + name_ + ": " + replace_.LastError());
    }
  }

 private:
  [[noreturn]] void Fault(std::string_view what) {
    throw RuntimeFault(std::string(what) + " text report file " + name_ + ": " +
                       std::strerror(errno));
  }

  std::string name_;
  AtomicReplace replace_;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

}  // namespace

std::string ReportFileName(std::string_view data_file_name) {
  std::string name(data_file_name.substr(0, data_file_name.find('.')));
  name.append(".out");
  return name;
}

void WriteTextReport(std::ostream& out, std::string_view data_file_name, const TStrVector& ColNames,
                     const TRegSummary& Summary, const TMatrix& V, const TVector& B,
                     const TVector& S, const TVector& Ycalc, const ModelSelection& Model,
                     const TVector& ModelArgs, const TVector& Y, int32_t NObs,
                     std::string_view YName) {
  const int lb = Model.FirstParamIndex();
  const int ub = Model.LastParamIndex();
  const ParamTests tests = ComputeParamTests(Model, B, V, Summary);
  const TVector& se = tests.se;
  const TVector& t = tests.t;
  const TVector& prob = tests.prob;

  const std::string equals(73, '=');
  const std::string hyphens(73, '-');
  const std::string file_name = ReportFileName(data_file_name);
  ReportFile report(file_name);

  report.Line(equals);
  report.Line("Data file  : " + std::string(data_file_name));
  const auto columns = static_cast<int64_t>(std::nearbyint(ModelArgs[0]));
  for (int64_t c = 1; c <= columns; ++c) {
    report.Line("x" + std::to_string(c) + "         : " + ColNames[static_cast<size_t>(c)]);
  }
  report.Line("y          : " + std::string(YName));
  std::string formula;
  Model.ModelFormula(formula);
  report.Line("Function   : " + formula);
  report.Line(hyphens);
  report.Line("Parameter    Est.value         Std.dev.        t Student       Prob(>|t|)");
  report.Line(hyphens);
  for (int p = lb; p <= ub; ++p) {
    const auto i = static_cast<size_t>(p);
    std::string label;
    Model.ParamLabel(p, label);
    std::string line = RightAligned(label, 5) + ColumnField(B[i], 17, 8);
    if (se[i] > 0.0) {
      line += ColumnField(se[i], 17, 8) + ColumnField(t[i], 17, 2) + ColumnField(prob[i], 17, 4);
    }
    report.Line(line);
  }
  report.Line(hyphens);
  report.Line("Number of observations            : n   = " + IntField(NObs, 5));
  report.Line("Residual error                    : s   = " +
              FixedField(std::sqrt(Summary.Vr), 10, 8));
  if (Summary.R2 >= 0.0 && Summary.R2 <= 1.0) {
    report.Line("Coefficient of determination      : r2  = " + FixedField(Summary.R2, 10, 8));
  }
  if (Summary.R2a >= 0.0 && Summary.R2a <= 1.0) {
    report.Line("Adjusted coeff. of determination  : r2a = " + FixedField(Summary.R2a, 10, 8));
  }
  // The F of an exact fit is the largest value there is; the report shows
  // it as the output file stores it, the largest single.
  report.Line("Variance ratio (explained/resid.) : F   = " +
              BoundedField(std::min(Summary.F, kLargestSingle), 10, 4) +
              "    Prob(>F) = " + FixedField(Summary.Prob, 6, 4));
  if (NObs < kReportObservationLimit) {
    report.Line(hyphens);
    report.Line("  i        Y obs.       Y calc.      Residual      Std.dev.      Std.res.");
    report.Line(hyphens);
    for (int32_t obs = 1; obs <= NObs; ++obs) {
      const auto i = static_cast<size_t>(obs);
      const double r = Y[i] - Ycalc[i];
      // A fit without residual error has S = 0: its residuals are all zero
      // too, and 0 says so where the quotient would not be a number.
      const double standardised = S[i] != 0.0 ? r / S[i] : 0.0;
      report.Line(IntField(obs, 3) + ColumnField(Y[i], 14, 4) + ColumnField(Ycalc[i], 14, 4) +
                  ColumnField(r, 14, 4) + ColumnField(S[i], 14, 4) +
                  ColumnField(standardised, 14, 4));
    }
    report.Line(equals);
  }
  report.Close();
  out << "Text summary of regression results written to file " << file_name << '\n';
}

}  // namespace olsfit
