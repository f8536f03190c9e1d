/*
 * Builds header records in memory and assembles them into a THarData. String headers are completed
 * by Create1C itself, while integer and real ones leave their creators uncompleted and get their
 * derived fields when AddHeaderNil takes them into the list. The history, date, program and
 * compiler headers live in their own slots of the THarData, outside the numbered list.
 * CompleteHarFile fills empty slots with placeholder texts and can sort the list; CheckHarFile
 * normalizes names and reports illegal or doubled ones.
 */
#include "har/har_edit.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>

#include "har/header_kind.h"
#include "support/message.h"

namespace olsfit {
namespace {

std::string Cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// Blanks and control characters trimmed from a history line.
bool IsTrimmable(char c) {
  // Where char is signed, bytes from 128 up are negative and would pass the <= 32 test, so
  // accented text would be trimmed without this cast.
  const auto u = static_cast<unsigned char>(c);
  return u <= 32 || u == 127;
}

bool IsHistoryBreak(char c) { return c == ' ' || c == ',' || c == '\\'; }

bool StoredNameIsXX(const PHeadRec& head) { return head && head->Name.starts_with("XX"); }

// A new string list of slots 0..n, slots 1..n from texts.
bool MakeList(PStrVec& list, std::initializer_list<std::string> texts, std::string& msg) {
  const auto n = static_cast<int32_t>(texts.size());
  if (!AllocPStrVec(list, n, msg)) return false;
  // Slot 0 exists but stays unused, as in every string list of a header, so the texts start at
  // slot 1.
  int32_t slot = 1;
  for (const std::string& text : texts) (*list)[static_cast<size_t>(slot++)] = text;
  return true;
}

std::string RemoveBlanks(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool IsNameChar(char c) {
  // The blank is accepted because names reach this test already padded to four characters.
  return c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '@' || c == '_';
}

}  // namespace

// Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as GCC.
std::string_view ToolchainWord() {
#if defined(__clang__)
  return "CLANG";
#elif defined(__GNUC__)
  return "GCC";
#else
  return "OTHER";
#endif
}

bool FreeHead(PHeadRec& head, std::string& msg) {
  msg.clear();
  // Shared SetElements lists go with their last holder, so each is released once.
  head.reset();
  return true;
}

bool FreeHarData(PHarData& data, std::string& msg) {
  msg.clear();
  data.reset();
  return true;
}

// ---------------------------------------------------------------------------

bool Create1C(PHeadRec& head, std::string_view name, std::string_view long_name, PStrVec& list,
              int32_t nstrings, int32_t len_string, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "Create1C";
  // NewHead insists on a nil variable, so an existing header is released first. This lets the
  // callers replace a reserved header by simply creating it again.
  if (head && !FreeHead(head, msg)) return Fail(msg, kTag);
  if (!NewHead(head, msg)) return Fail(msg, kTag);
  THeadRecz& h = *head;
  h.Name = Cut(name, 4);
  h.LongName = Cut(long_name, kMaxLongName);
  h.HeadType = std::string(CodeOf(HeaderKind::kStrings));
  h.StorageMethod = "FULL";
  h.LenString = len_string;
  h.NStrings = nstrings;
  // From here the list belongs to the header, and the caller's variable is nil even if completion
  // fails below. The earlier failures leave the list with the caller.
  h.StringRec = std::move(list);
  list.reset();
  if (!CompleteHeaderRecord(head.get(), msg)) return Fail(msg, kTag);
  return true;
}

// Unlike Create1C this refuses to replace a header: head must be nil. The record is built in a
// local and moved out last, so head is still nil after any failure. Derived fields such as NDim
// and Dims are not set here; AddHeaderNil has them computed.
bool Create2I(PHeadRec& head, std::string_view name, std::string_view long_name, int32_t nrows,
              int32_t ncols, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "Create2I";
  if (head) return FailWith(msg, kMsgExpectedNil, kTag);
  PHeadRec made;
  if (!NewHead(made, msg)) return Fail(msg, kTag);
  made->Name = Cut(name, 4);
  made->LongName = Cut(long_name, kMaxLongName);
  made->HeadType = std::string(CodeOf(HeaderKind::kIntMatrix));
  made->StorageMethod = "FULL";
  made->NRows = nrows;
  made->NCols = ncols;
  if (!AllocIntArr(made->IntData, nrows, ncols, msg)) return Fail(msg, kTag);
  head = std::move(made);
  return true;
}

bool CreateUnLabelledRE(PHeadRec& head, std::string_view name, std::string_view long_name,
                        int32_t ndim, const TDims7& dims, bool allocate, std::string& msg) {
  msg.clear();
  const auto fail = [&]() {
    msg += " at header \"" + std::string(name) + "\"";
    return Fail(msg, "CreateUnLabelledRE");
  };
  if (head) {
    msg = kMsgExpectedNil;
    return fail();
  }
  if (ndim < 0) {
    msg = "NDim<0";
    return fail();
  }
  if (ndim > 7) {
    msg = "NDim>7";
    return fail();
  }
  // Sizes are right-aligned in the slots, so the first 7 - ndim must be 1. With ndim 2 the sizes
  // sit in slots 6 and 7 and slots 1 to 5 are checked; with ndim 0 all seven are.
  for (int s = 1; s <= 7 - ndim; ++s) {
    if (dims[s] != 1) {
      msg = "unused dims should=1";
      return fail();
    }
  }
  PHeadRec made;
  if (!NewHead(made, msg)) return fail();
  made->Name = Cut(name, 4);
  made->LongName = Cut(long_name, kMaxLongName);
  made->HeadType = std::string(CodeOf(HeaderKind::kRealLabelled));
  made->StorageMethod = "FULL";
  made->NDim = ndim;
  made->Dims = dims;
  made->REDetails = InitREDetails(ndim);
  // Without allocate the record has its sizes but no HeadMat storage. As in Create2I, head is
  // assigned only after every step has succeeded.
  if (allocate && !AllocRealMat7(made->HeadMat, dims, msg)) return fail();
  head = std::move(made);
  return true;
}

void SetCoefName(THeadRecz& head, std::string_view text) {
  head.REDetails.CoefName = Cut(text, kMaxCoefName);
}

void LabelDimension(THeadRecz& head, int32_t d, std::string_view set_name, PStrVec list) {
  if (d < 1 || d > 7) return;  // a header has no such dimension to label
  const std::string name = Cut(set_name, kMaxSetName);
  // The same name goes to two places with opposite numbering: StName by dimension, SetNames by
  // slot 8 - d. Dimension 1 is therefore slot 7, and the two must be kept in step.
  head.REDetails.StName[d] = name;
  head.SetNames[8 - d] = name;
  // Whether there is a list must be noted before the move, which leaves the parameter empty.
  const bool has_list = list != nullptr;
  head.SetElements[8 - d] = std::move(list);
  // A dimension already marked as a single element keeps its 'e'; the others become known or
  // unknown depending on whether element names were given.
  if (head.REDetails.RDelst[d] != 'e') head.REDetails.RDelst[d] = has_list ? 'k' : 'u';
}

// On success the list takes the header and the caller's variable becomes nil. On failure the
// caller still holds it, though its fields may already have been normalized, since completion
// comes before the capacity check.
bool AddHeaderNil(THarData* data, PHeadRec& head, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "AddHeaderNil";
  if (data == nullptr || !head) return FailWith(msg, kMsgUnexpectedNil, kTag);
  if (!CompleteHeaderRecord(head.get(), msg)) return Fail(msg, kTag);
  if (data->NHeaders >= kMaxHeaders) {
    return FailWith(msg, "Too many headers: max is " + std::to_string(kMaxHeaders), kTag);
  }
  // The count goes up first because Headers is numbered from 1: the first header added to an empty
  // file lands in slot 1.
  ++data->NHeaders;
  data->Headers[data->NHeaders] = std::move(head);
  head.reset();
  return true;
}

// ---------------------------------------------------------------------------

bool CreateHistoryHeader(THarData* data, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "CreateHistoryHeader";
  if (data == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  // An existing history is kept as it is, so this can be called before every append without losing
  // lines.
  if (data->HistoryHead) return true;
  PStrVec list;
  if (!AllocPStrVec(list, 0, msg)) return Fail(msg, kTag);
  if (!Create1C(data->HistoryHead, kHistoryName, kHistoryLongName, list, 0, kHistoryWidth, msg)) {
    return Fail(msg, kTag);
  }
  return true;
}

// Splits a line into pieces of at most kHistoryWidth characters and appends each to the string
// list. A line that is empty after trimming adds nothing. If an append fails, the pieces stored
// before it stay in the header and NStrings counts them.
bool AddHistLine(THeadRecz* history, std::string_view line, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "AddHistLine";
  if (history == nullptr) return FailWith(msg, "UnExpected nil header", kTag);
  if (!history->StringRec) return FailWith(msg, "StringRec=nil", kTag);
  while (!line.empty() && IsTrimmable(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsTrimmable(line.back())) line.remove_suffix(1);
  std::string rest(line);
  constexpr auto kWidth = static_cast<size_t>(kHistoryWidth);
  const size_t prefix = kHistoryContinuation.size();
  while (!rest.empty()) {
    std::string piece;
    if (rest.size() <= kWidth) {
      piece = std::move(rest);
      // A moved-from string has no guaranteed content, so it is emptied explicitly; the loop ends
      // on that.
      rest.clear();
    } else {
      size_t p = kWidth;  // break position, 1-based: the piece is rest[0, p)
      // Searches backwards for the last break character within the width. It stays at the end of
      // the piece: a break at index 9 gives p = 10, and the rest continues from index 10. Without
      // a break the piece is cut at the full width.
      for (size_t i = kWidth; i > 0; --i) {
        if (IsHistoryBreak(rest[i - 1])) {
          p = i;
          break;
        }
      }
      // A break within the first three characters would leave a remainder no
      // shorter than this one (its three-blank prefix included), and the
      // splitting would never end.
      if (p <= prefix) p = kWidth;
      piece = rest.substr(0, p);
      rest = std::string(kHistoryContinuation) + rest.substr(p);
    }
    if (!AddToPStrVec(history->StringRec, piece, history->NStrings, msg)) {
      return Fail(msg, kTag);
    }
    // Raised only after the append succeeded, because AddToPStrVec is given the current count and
    // the two must agree.
    ++history->NStrings;
  }
  return true;
}

bool AddHistoryLines(THarData* data, const std::vector<std::string>& lines, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "AddHistoryLines";
  // Also rejects nil data, which is why the loop may use data without its own check.
  if (!CreateHistoryHeader(data, msg)) return Fail(msg, kTag);
  for (const std::string& line : lines) {
    if (!AddHistLine(data->HistoryHead.get(), line, msg)) return Fail(msg, kTag);
  }
  return true;
}

bool SetCreationDateHeader(THarData* data, std::string_view time_text, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "SetCreationDateHeader";
  if (data == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  PStrVec list;
  // The text is built first, so if that allocation fails, an existing date header is left
  // untouched.
  if (!MakeList(list, {"at " + std::string(time_text)}, msg) ||
      !Create1C(data->CreationDateHead, kCreationDateName, kCreationDateLongName, list, 1, 70,
                msg)) {
    return Fail(msg, kTag);
  }
  return true;
}

bool SetCreatingProgHeader(THarData* data, std::string_view program_name, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "SetCreatingProgHeader";
  if (data == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  // An unknown program also makes the version and toolchain unknown, so this library's own values
  // are not attributed to a file of unknown origin.
  const bool unknown = program_name == kUnknownProgram;
  const std::string version(unknown ? kUnknownProgram : kHarLibVersion);
  const std::string toolchain(unknown ? kUnknownProgram : ToolchainWord());
  PStrVec prog;
  if (!MakeList(prog, {std::string(program_name), version}, msg) ||
      !Create1C(data->CreatingProgHead, kCreatingProgName, kCreatingProgLongName, prog, 2, 70,
                msg)) {
    return Fail(msg, kTag);
  }
  // The program header is already replaced at this point; a failure from here on does not restore
  // the old one.
  PStrVec compiler;
  if (!MakeList(compiler, {toolchain}, msg) ||
      !Create1C(data->CompilerHead, kCompilerName, kCompilerLongName, compiler, 1, 6, msg)) {
    return Fail(msg, kTag);
  }
  return true;
}

bool CompleteHarFile(THarData* data, bool sort, std::string& msg) {
  msg.clear();
  constexpr std::string_view kTag = "CompleteHarFile";
  if (data == nullptr) return FailWith(msg, kMsgUnexpectedNil, kTag);
  if (!CreateHistoryHeader(data, msg)) return Fail(msg, kTag);
  if (!data->CreationDateHead && !SetCreationDateHeader(data, kUnknownTime, msg)) {
    return Fail(msg, kTag);
  }
  // The compiler header has no test of its own: it is made together with the program header.
  if (!data->CreatingProgHead && !SetCreatingProgHeader(data, kUnknownProgram, msg)) {
    return Fail(msg, kTag);
  }
  if (sort && !sortheaders(data, msg)) return Fail(msg, kTag);
  return true;
}

// ---------------------------------------------------------------------------

void MoveXXHeadersFirst(THarData* data) {
  if (data == nullptr) return;
  auto& headers = data->Headers;
  const int32_t n = std::min(data->NHeaders, kMaxHeaders);
  const auto skip_front = [&](int32_t j) {
    while (j < n && StoredNameIsXX(headers[j])) ++j;
    return j;
  };
  int32_t j = skip_front(1);
  int32_t i = n;
  while (i > j) {
    if (StoredNameIsXX(headers[i])) {
      PHeadRec moving = std::move(headers[i]);
      // Shifting up by one fills the gap at i with the former entry i - 1. That entry has not been
      // examined yet, so i is not lowered in this branch.
      for (int32_t k = i; k > j; --k) headers[k] = std::move(headers[k - 1]);
      headers[j] = std::move(moving);
      j = skip_front(j);
    } else {
      --i;
    }
  }
}

bool sortheaders(THarData* data, std::string& msg) {
  msg.clear();
  if (data == nullptr) {
    msg = "Error in [sortheaders]";
    return false;
  }
  MoveXXHeadersFirst(data);
  auto& headers = data->Headers;
  const int32_t n = std::min(data->NHeaders, kMaxHeaders);
  int32_t start = 1;
  while (start <= n && StoredNameIsXX(headers[start])) ++start;
  // When every entry is an "XX" header there is nothing behind them to sort, so they are sorted
  // among themselves instead.
  if (start > n) start = 1;
  // Nil entries keep their places; the headers are sorted around them.
  std::vector<int32_t> slots;
  for (int32_t i = start; i <= n; ++i) {
    if (headers[i]) slots.push_back(i);
  }
  // A comb sort over the non-nil slots: the gap shrinks by a third per pass, 10, 6, 4, 2, 1, and
  // passes at gap 1 repeat until none swaps. It is not stable: B(1), B(2), A becomes A, B(2), B(1)
  // in the first pass at gap 2.
  const auto m = static_cast<int64_t>(slots.size());
  int64_t gap = m;
  bool swapped = true;
  while (swapped || gap > 1) {
    if (gap > 1) gap = gap * 2 / 3;
    swapped = false;
    for (int64_t i = 0; i + gap < m; ++i) {
      PHeadRec& a = headers[slots[static_cast<size_t>(i)]];
      PHeadRec& b = headers[slots[static_cast<size_t>(i + gap)]];
      // std::string compares as unsigned bytes, a prefix first.
      if (a->Name.compare(b->Name) > 0) {
        std::swap(a, b);
        swapped = true;
      }
    }
    // The gap is 0 only when there are no headers to sort; swapped starts out true, so the loop
    // needs this way out.
    if (gap == 0) break;
  }
  return true;
}

// ---------------------------------------------------------------------------

bool ValidateHeaderName(std::string& name, std::string& msg) {
  msg.clear();
  name = RemoveBlanks(name).substr(0, 4);
  if (name.empty()) {
    msg = "Header must not be blank or all spaces";
    return false;
  }
  name = NormalizeHeaderName(name);
  if (!std::all_of(name.begin(), name.end(), IsNameChar)) {
    msg = "Header must only contain letters A-Z or digits 0-9";
    return false;
  }
  if (name.starts_with("XX")) {
    msg = "Header names beginning with \"XX\" are reserved for QUORVEX internal use";
    return false;
  }
  return true;
}

// Problems found are reported through a non-empty msg with a true result; false is returned only
// for nil data. Valid names are stored back in normal form as the loop goes, so headers ahead of
// an illegal one are already changed when it stops.
bool CheckHarFile(THarData* data, std::string& msg) {
  msg.clear();
  if (data == nullptr) return FailWith(msg, kMsgUnexpectedNil, "CheckHarFile");
  const int32_t n = std::min(data->NHeaders, kMaxHeaders);
  for (int32_t i = 1; i <= n; ++i) {
    PHeadRec& head = data->Headers[i];
    if (!head) continue;
    std::string name = UpperCase(head->Name).substr(0, 4);
    if (name.starts_with("XX")) continue;
    std::string why;
    if (ValidateHeaderName(name, why)) {
      head->Name = name;
      continue;
    }
    msg = "Header no " + std::to_string(i) + ", \"" + name + "\" is illegal: " +
          std::string(kMsgBreak) + why;
    return true;
  }
  // The first doubled pair in (i, j) order: the earliest header whose normal
  // form occurs again, with that form's next position.
  std::unordered_map<std::string, std::pair<int32_t, int32_t>> seen;
  std::pair<int32_t, int32_t> first{0, 0};
  std::string first_name;
  for (int32_t i = 1; i <= n; ++i) {
    const PHeadRec& head = data->Headers[i];
    if (!head) continue;
    std::string name = NormalizeHeaderName(head->Name);
    // The pair holds a name's first and second positions, with 0 for no second yet; third and
    // later occurrences are ignored.
    auto [it, inserted] = seen.try_emplace(name, i, 0);
    if (inserted || it->second.second != 0) continue;
    it->second.second = i;
    // Pairs are completed in order of their second position, so a later one can still start
    // earlier. For A, B, B, A the pair (2, 3) is found first and then replaced by (1, 4).
    if (first.first == 0 || it->second.first < first.first) {
      first = it->second;
      first_name = name;
    }
  }
  if (first.first != 0) {
    msg = "Header \"" + first_name + "\" appears twice, at positions " +
          std::to_string(first.first) + " and " + std::to_string(first.second);
  }
  return true;
}

}  // namespace olsfit
