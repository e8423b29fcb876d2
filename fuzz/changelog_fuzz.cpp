// The release notes feed of the download host, and the cache file it is kept in.

#include "fuzz/fuzz_support.h"
#include "updater/changelog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  const std::string_view text = fuzz::input_text(data, size);
  if (auto feed = parse_changelog_feed(text)) {
    fuzz::check_depth_bounded(text);
    const ChangelogCache cache{{"stable", *feed}};
    auto back = read_changelog_cache(changelog_cache_text(cache));
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(*back == cache);
  }
  if (auto cache = read_changelog_cache(text)) {
    fuzz::check_depth_bounded(text);
    const std::string written = changelog_cache_text(*cache);
    auto back = read_changelog_cache(written);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(*back == *cache);
  }
  return 0;
}
