// The random presets of settings.json, and a preset link pasted from the clipboard.

#include "fuzz/fuzz_support.h"
#include "random/preset_link.h"
#include "settings/preset_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  if (auto presets = random_preset_from_text(text)) {
    fuzz::check_depth_bounded(text);
    PrettyJsonWriter w;
    w.begin_array();
    for (const RandomPreset& p : *presets) write_json(w, p);
    w.end_array();
    auto back = random_preset_from_text(w.text());
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(*back == *presets);
  }
  if (auto preset = read_preset_link(text)) {
    auto back = read_preset_link(encode_preset_link(*preset));
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(*back == *preset);
  }
  return 0;
}
