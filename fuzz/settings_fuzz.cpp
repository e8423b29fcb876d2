// settings.json, whose reader salvages what it can and never fails.

#include "fuzz/fuzz_support.h"
#include "settings/settings_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  LoadedSettings loaded = parse_settings(text);
  // Text deeper than the limit is never taken whole: it is salvaged and backed up first.
  if (fuzz::bracket_depth(text) > JSON_MAX_DEPTH) FUZZ_CHECK(loaded.needs_backup);
  auto written = settings_to_json(loaded.settings);
  if (!written) return 0;  // a text the salvage kept that is no UTF-8: never written
  LoadedSettings back = parse_settings(*written);
  FUZZ_CHECK(!back.needs_backup);
  FUZZ_CHECK(back.settings == loaded.settings);
  return 0;
}
