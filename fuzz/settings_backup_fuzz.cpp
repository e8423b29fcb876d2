// A settings backup file chosen by the user.

#include "fuzz/fuzz_support.h"
#include "sync/settings_backup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  BackupContent content = read_backup_content(text);
  if (!content.profile) return 0;
  fuzz::check_depth_bounded(text);
  auto written = settings_backup_text(*content.profile, 1767225600000);
  FUZZ_CHECK(written.ok());
  BackupContent back = read_backup_content(*written);
  FUZZ_CHECK(back.profile.has_value());
  FUZZ_CHECK(*back.profile == *content.profile);
  return 0;
}
