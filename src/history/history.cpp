#include "history/history.h"

namespace bw {

void append_close_record(HistoryState&, bool, const CloseEvent&, const Outcome&) {}

void flush_history(HistoryState&) {}

void publish_history(HistoryState&, const AppSettings&, const PageMessage&, PageReplies&) {}

bool handle_history_command(HistoryState&, AppSettings&, const PageMessage&, PageReplies&) {
  return false;
}

}  // namespace bw
