// A release manifest of the download host.

#include "fuzz/fuzz_support.h"
#include "updater/update_release.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  auto release = parse_update_release(text);
  if (!release) return 0;
  fuzz::check_depth_bounded(text);
  const std::string written = to_pretty_json(update_release_to_json(*release));
  auto back = parse_update_release(written);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(*back == *release);
  return 0;
}
