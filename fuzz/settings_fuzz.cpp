// settings.json, whose reader salvages what it can and never fails. The reader and the writer
// agree on what the program holds after reading: the settings as start-up's normalisation leaves
// them, written back and read again at the next start, are the same settings. The members read
// only to be migrated (speed_index, follow_cursor, presets, active_preset_id) are never written:
// the normalisation has moved them into the current ones by then.

#include "fuzz/fuzz_support.h"
#include "settings/settings_load.h"
#include "settings/settings_normalize.h"
#include "settings/settings_save.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  LoadedSettings loaded = parse_settings(text);
  // Text deeper than the limit is never taken whole: it is salvaged and backed up first.
  if (fuzz::bracket_depth(text) > JSON_MAX_DEPTH) FUZZ_CHECK(loaded.needs_backup);
  normalize_settings(loaded.settings);
  const AppSettings held = saved_snapshot(loaded.settings);
  auto written = settings_to_json(held);
  if (!written) return 0;  // a text the salvage kept that is no UTF-8: never written
  LoadedSettings back = parse_settings(*written);
  FUZZ_CHECK(!back.needs_backup);
  FUZZ_CHECK(back.settings == held);
  // The next start's normalisation changes nothing more.
  normalize_settings(back.settings);
  FUZZ_CHECK(back.settings == held);
  return 0;
}
