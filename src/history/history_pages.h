#pragma once
// The pages the history and the diagnostics talk to ("history" and "settings"), as far as these
// need them; the page host provides it, tests use a fake.

#include <string>
#include <string_view>

namespace bw {

inline constexpr const char* HISTORY_PAGE = "history";
inline constexpr const char* SETTINGS_PAGE = "settings";

class HistoryPages {
 public:
  virtual ~HistoryPages() = default;
  virtual bool has_window(std::string_view label) = 0;
  virtual bool is_visible(std::string_view label) = 0;
  // Posting to a page without a window or web view does nothing.
  virtual void post_json(std::string_view label, const std::string& json) = 0;
};

}  // namespace bw
