/*
 * Turns the results of a fit into header records appended to the HAR data in memory. Both public
 * overloads run AddHeaders, which computes the parameter tests once and then works through one
 * block per header: create the record, fill it, label it, append it. Vectors and name lists are
 * read from slot 1, with slot 0 kept for the constant term, while spans over raw values start at
 * 0, hence the shifts by one. A failed library call goes through Require to FatalError, which
 * throws, so no later block runs.
 */
#include "regression/result_headers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "har/har_edit.h"
#include "numeric/models.h"
#include "regression/input_headers.h"
#include "regression/job_contract.h"
#include "regression/olsfit_run.h"
#include "regression/param_tests.h"

namespace olsfit {

namespace {

constexpr int32_t kSummaryDescWidth = 80;

// Ends the run with the library's message when a step failed.
void Require(bool ok, const std::string& msg) {
  // msg is taken by reference because callers pass the library call and its message in one
  // expression: the text is read here, after the call has filled it. FatalError never returns, so
  // code after a Require can rely on success.
  if (!ok) FatalError(msg);
}

// An element-name list of slots 1..names.size().
PStrVec NameList(std::span<const std::string> names) {
  PStrVec list;
  std::string msg;
  Require(AllocPStrVec(list, static_cast<int32_t>(names.size()), msg), msg);
  // The source counts from 0 and the list from 1, so names[0] lands in slot 1.
  for (size_t i = 0; i < names.size(); ++i) (*list)[i + 1] = names[i];
  return list;
}

// "prefix" + 1 .. "prefix" + count. PRED has one per observation: each name
// is written straight into its slot, without a temporary string.
PStrVec NumberedList(std::string_view prefix, int32_t count) {
  PStrVec list;
  std::string msg;
  Require(AllocPStrVec(list, count, msg), msg);
  std::array<char, 16> digits{};
  // Numbers are not padded: prefix "Elm" and count 12 give "Elm1" to "Elm12". std::to_chars writes
  // no terminating zero, so the append needs the explicit length.
  for (int32_t i = 1; i <= count; ++i) {
    // Ten digits always fit, so the conversion cannot fail.
    const char* end = std::to_chars(digits.data(), digits.data() + digits.size(), i).ptr;
    (*list)[static_cast<size_t>(i)].assign(prefix).append(
        digits.data(), static_cast<size_t>(end - digits.data()));
  }
  return list;
}

// Shared by BETA's third dimension and CNST's only one, so the order must match the one in which
// both blocks store estimate, deviation and t.
const std::vector<std::string>& EstimateNames() {
  static const std::vector<std::string> names = {"Estimated", "StandardDev", "t_value"};
  return names;
}

// Checks the name against the input, then creates an unlabelled, zero-filled
// real array of the given sizes (file order).
PHeadRec NewRealHeader(std::ostream& out, const THarData& data, std::string_view name,
                       std::string_view long_name, std::initializer_list<int32_t> sizes) {
  // Checked before the array is created, so a name clash ends the run without allocating it.
  CheckReservedHeader(out, data, name);
  PHeadRec head;
  std::string msg;
  Require(CreateUnLabelledRE(head, name, long_name, static_cast<int32_t>(sizes.size()),
                             MakeDims7(sizes), true, msg),
          msg);
  return head;
}

// The coefficient name is set before the record is handed to the data; callers do not use head
// afterwards.
void Append(THarData& data, PHeadRec& head, std::string_view coef_name) {
  SetCoefName(*head, coef_name);
  std::string msg;
  Require(AddHeaderNil(&data, head, msg), msg);
}

// Both forms below; Taken, when given, holds the observation vectors the
// caller handed over, released once PRED holds their values (nothing after
// PRED reads Y or Ycalc).
void AddHeaders(std::ostream& out, THarData& HarData, int32_t NRHSVar, int32_t MaxCat,
                const TVector& ColVar, const TVector& ColLevel, const TStrVector& ColNames,
                const TStrVector& RVarNames, int32_t NObs, const TVector& Y,
                const ModelSelection& Model, const TVector& ModelArgs, const TVector& Ycalc,
                const TVector& B, const TMatrix& V, const TRegSummary& Summary,
                std::array<TVector*, 2> taken) {
  const int lb = Model.FirstParamIndex();
  const ParamTests tests = ComputeParamTests(Model, B, V, Summary);
  const TVector& se = tests.se;
  const TVector& t = tests.t;
  // The count is held as a floating-point value; rounding keeps 2.9999999 at 3, where a plain cast
  // would give 2.
  const auto ncols = static_cast<int32_t>(std::nearbyint(ModelArgs[0]));

  {
    PHeadRec pred = NewRealHeader(out, HarData, kPredictionsHeader,
                                  "Observed values, predicted values and residuals", {NObs, 3});
    // Element (i, k) of the NObs × 3 array, observations fastest.
    const std::span<float> block = pred->HeadMat.Values();
    // The block is three runs of NObs values. With NObs = 4, observed values take offsets 0 to 3,
    // predicted 4 to 7 and residuals 8 to 11.
    const auto nobs = static_cast<size_t>(NObs);
    const std::span<float> observed = block.first(nobs);
    const std::span<float> predicted = block.subspan(nobs, nobs);
    const std::span<float> residual = block.subspan(2 * nobs, nobs);
    for (size_t o = 1; o <= nobs; ++o) {
      observed[o - 1] = SingleFromDouble(Y[o]);
      predicted[o - 1] = SingleFromDouble(Ycalc[o]);
      // Subtracted in double and converted once. Near 100000 singles are about 0.0078 apart, so a
      // residual of 0.01 taken from the two stored values would come out as 0.0078.
      residual[o - 1] = SingleFromDouble(Y[o] - Ycalc[o]);
    }
    // Swapping with an empty temporary lets the temporary free the storage at the end of the
    // statement. Y and Ycalc refer to these same vectors when taken is set, so they are empty from
    // here on.
    for (TVector* vector : taken) {
      if (vector != nullptr) TVector().swap(*vector);
    }
    LabelDimension(*pred, 1, kObservationSet, NumberedList(kObservationElementPrefix, NObs));
    const std::vector<std::string> values = {"Observed", "Predicted", "Residual"};
    LabelDimension(*pred, 2, "Values", NameList(values));
    Append(HarData, pred, "ObsPredRes");
  }
  {
    PHeadRec beta = NewRealHeader(out, HarData, kEstimatesHeader,
                                  "Estimated parameters, standard deviations, and t-values",
                                  {NRHSVar, MaxCat, 3});
    // Column k goes to the cell of its variable and level: ColVar[3] = 2 and ColLevel[3] = 1 put
    // B[3], se[3] and t[3] at (2, 1, 1) to (2, 1, 3). Cells without a design column keep their
    // zero. Variables must lie in 1..NRHSVar and levels in 1..MaxCat.
    for (int32_t c = 1; c <= ncols; ++c) {
      const auto k = static_cast<size_t>(c);
      const auto j = static_cast<int32_t>(std::nearbyint(ColVar[k]));
      const auto level = static_cast<int32_t>(std::nearbyint(ColLevel[k]));
      beta->HeadMat.Elem(j, level, 1) = SingleFromDouble(B[k]);
      beta->HeadMat.Elem(j, level, 2) = SingleFromDouble(se[k]);
      beta->HeadMat.Elem(j, level, 3) = SingleFromDouble(t[k]);
    }
    // Skips slot 0 of RVarNames; NameList puts the first variable back in slot 1.
    LabelDimension(*beta, 1, kVariableSet,
                   NameList(std::span(RVarNames).subspan(1, static_cast<size_t>(NRHSVar))));
    LabelDimension(*beta, 2, "Elements", NumberedList("Elm", MaxCat));
    LabelDimension(*beta, 3, "Estimates", NameList(EstimateNames()));
    Append(HarData, beta, "EstParam");
  }
  {
    PHeadRec covm =
        NewRealHeader(out, HarData, kCovarianceHeader, "Covariance matrix", {ncols, ncols});
    // Element (i, k) lies at (k - 1) * ncols + (i - 1), dimension 1 fastest:
    // filled in that order, without an index computation per element.
    const std::span<float> values = covm->HeadMat.Values();
    // Row k of V fills file column k, which is the same thing because a covariance matrix is
    // symmetric. With ncols = 3, V[2][3] lands at offset 1 * 3 + 2 = 5. Starting at 1 leaves out
    // the constant term's row and column.
    for (int32_t k = 1; k <= ncols; ++k) {
      const std::span<const double> row = V[static_cast<size_t>(k)];
      const std::span<float> column =
          values.subspan(static_cast<size_t>(k - 1) * static_cast<size_t>(ncols),
                         static_cast<size_t>(ncols));
      for (int32_t i = 1; i <= ncols; ++i) {
        column[static_cast<size_t>(i - 1)] = SingleFromDouble(row[static_cast<size_t>(i)]);
      }
    }
    const PStrVec names = NameList(std::span(ColNames).subspan(1, static_cast<size_t>(ncols)));
    LabelDimension(*covm, 1, kDesignColumnSet, names);
    LabelDimension(*covm, 2, kDesignColumnSet, names);
    Append(HarData, covm, "CovMat");
  }
  {
    PHeadRec cnst = NewRealHeader(out, HarData, kConstantHeader, "Constant Term estimates", {3});
    // Without a constant term the three values stay zero, but the header is still written.
    if (lb == 0) {
      cnst->HeadMat.Elem(1) = SingleFromDouble(B[0]);
      cnst->HeadMat.Elem(2) = SingleFromDouble(se[0]);
      cnst->HeadMat.Elem(3) = SingleFromDouble(t[0]);
    }
    LabelDimension(*cnst, 1, "Estimates", NameList(EstimateNames()));
    Append(HarData, cnst, "EstConst");
  }
  {
    PHeadRec smry =
        NewRealHeader(out, HarData, kSummaryHeader, "Regression summary", {kSummaryCount});
    // Singles already, converted the same way as every other value.
    const TSummaryValues values = SummaryValues(Summary);
    for (int32_t k = 1; k <= kSummaryCount; ++k) {
      smry->HeadMat.Elem(k) = values[static_cast<size_t>(k)];
    }
    std::vector<std::string> labels;
    for (int32_t k = 1; k <= kSummaryCount; ++k) labels.emplace_back(SummaryShortNames[k]);
    LabelDimension(*smry, 1, "SummaryStats", NameList(labels));
    Append(HarData, smry, "SumStat");
  }
  {
    // This record does not come from NewRealHeader, so the name check is made here.
    CheckReservedHeader(out, HarData, kSummaryTextHeader);
    std::vector<std::string> lines;
    for (int32_t k = 1; k <= kSummaryCount; ++k) {
      lines.push_back(std::string(SummaryShortNames[k]) + " = " + std::string(SummaryLongNames[k]));
    }
    PStrVec list = NameList(lines);
    PHeadRec sumd;
    std::string msg;
    Require(Create1C(sumd, kSummaryTextHeader, "Description of regression summary values", list,
                     kSummaryCount, kSummaryDescWidth, msg),
            msg);
    Require(AddHeaderNil(&HarData, sumd, msg), msg);
  }
  {
    PHeadRec ncol;
    std::string msg;
    Require(Create2I(ncol, kColumnsHeader, "Number of columns in BETA matrix", 1, 1, msg), msg);
    // Stored as an integer, the same MaxCat that sized BETA's second dimension.
    Require(SetIntData(ncol.get(), 1, 1, MaxCat, msg), msg);
    Require(AddHeaderNil(&HarData, ncol, msg), msg);
  }
}

}  // namespace

void AddResultHeaders(std::ostream& out, THarData& HarData, int32_t NRHSVar, int32_t MaxCat,
                      const TVector& ColVar, const TVector& ColLevel, const TStrVector& ColNames,
                      const TStrVector& RVarNames, int32_t NObs, const TVector& Y,
                      const ModelSelection& Model, const TVector& ModelArgs, const TVector& Ycalc,
                      const TVector& B, const TMatrix& V, const TRegSummary& Summary) {
  // Null pointers make the release loop do nothing, so the caller's vectors stay intact.
  AddHeaders(out, HarData, NRHSVar, MaxCat, ColVar, ColLevel, ColNames, RVarNames, NObs, Y, Model,
             ModelArgs, Ycalc, B, V, Summary, {nullptr, nullptr});
}

void AddResultHeaders(std::ostream& out, THarData& HarData, int32_t NRHSVar, int32_t MaxCat,
                      const TVector& ColVar, const TVector& ColLevel, const TStrVector& ColNames,
                      const TStrVector& RVarNames, int32_t NObs, TVector&& Y,
                      const ModelSelection& Model, const TVector& ModelArgs, TVector&& Ycalc,
                      const TVector& B, const TMatrix& V, const TRegSummary& Summary) {
  // The locals now own the storage, so it is freed even if a fatal error unwinds before PRED is
  // filled. AddHeaders gets each one twice, as a reference to read and a pointer to release.
  TVector y = std::move(Y);
  TVector ycalc = std::move(Ycalc);
  AddHeaders(out, HarData, NRHSVar, MaxCat, ColVar, ColLevel, ColNames, RVarNames, NObs, y, Model,
             ModelArgs, ycalc, B, V, Summary, {&y, &ycalc});
}

}  // namespace olsfit
