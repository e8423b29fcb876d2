// sync-state.json as the program reads it at start-up.

#include "fuzz/fuzz_support.h"
#include "sync/sync_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  auto stored = sync_state_from_text(text);
  if (!stored) return 0;
  fuzz::check_depth_bounded(text);
  const std::string written = sync_state_to_json(*stored);
  auto back = sync_state_from_text(written);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(*back == *stored);
  FUZZ_CHECK(sync_state_to_json(*back) == written);
  return 0;
}
