#include "tools/har/har_walk.h"

#include "har/har_reader.h"
// The reader prices every allocation a file asks for against the memory left
// to the current read; a walk is one such read, so it opens the reader's
// tally as ReadHarFile does.
#include "har/har_reader_internal.h"
#include "recordfile/record_file.h"
#include "support/memory_mat7.h"

namespace olsfit::hartool {

bool WalkHarFile(const std::string& path, bool keep_headers, const HarWalkEvents& events,
                 std::string& msg) {
  msg.clear();
  RecFile f;
  bool fujitsu = false;
  if (!OpenHarFile(f, path, fujitsu, msg)) return false;
  if (events.opened) events.opened(!fujitsu);
  har_reader_detail::ReadMemoryScope tally;
  for (;;) {
    PHeadRec head;
    if (!NewHead(head, msg)) return false;
    bool found = false;
    bool bad_seen = false;
    if (!GetHeaderRecord(f, head.get(), /*ignore_bad_headers=*/false, fujitsu, found, bad_seen,
                         msg)) {
      return false;
    }
    if (!found) break;
    if (IsRealArrayHeader(head.get())) {
      std::string reason;
      if (!CheckRealArr7Memory(head->Dims, reason)) {
        // Its data records are passed over by the search for the next name.
        har_reader_detail::DropHeaderMemory();
        if (events.skipped) events.skipped(*head, reason);
        continue;
      }
    }
    if (!ReadHeaderData(f, head.get(), fujitsu, msg)) return false;
    if (events.header) events.header(head);
    if (keep_headers && head == nullptr) {
      har_reader_detail::KeepHeaderMemory();
    } else {
      har_reader_detail::DropHeaderMemory();
    }
  }
  f.Close();
  return true;
}

}  // namespace olsfit::hartool
