// One line of history.jsonl.

#include "fuzz/fuzz_support.h"
#include "history/history_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  auto record = read_history_line(text);
  if (!record) return 0;
  fuzz::check_depth_bounded(text);
  const std::string written = history_record_json(*record);
  auto back = read_history_line(written);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(history_record_json(*back) == written);
  return 0;
}
