// A page's message as the main loop reads it (parse_json_value, bounded while it reads), handed
// to the sync's page commands, which read their members from it.

#include "fuzz/fuzz_support.h"
#include "support/sync_fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  auto message = parse_json_value(text);
  if (!message) return 0;
  fuzz::check_depth_bounded(text);
  // The value the program holds writes as text that reads back the same.
  auto back = parse_json_value(message->dump());
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(*back == *message);

  static test::SyncRig* rig = new test::SyncRig();
  rig->drop_results();
  rig->dispatch("settings", *message);
  std::lock_guard guard(rig->state.lock);
  rig->state.last_manual_sync_at.reset();
  return 0;
}
