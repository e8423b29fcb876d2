#include "settings/program_names.h"

#include "base/text.h"

namespace bw {
namespace {

std::string_view without_exe(std::string_view name) {
  constexpr std::string_view suffix = ".exe";
  if (name.size() > suffix.size() &&
      ascii_iequals(name.substr(name.size() - suffix.size()), suffix)) {
    name.remove_suffix(suffix.size());
  }
  return name;
}

}  // namespace

bool program_names_match(std::string_view a, std::string_view b) {
  return ascii_iequals(without_exe(a), without_exe(b));
}

std::optional<std::string> stored_program_name(std::string_view name) {
  const std::string_view trimmed = trim_unicode(name);
  if (trimmed.empty() || trimmed.size() > PROGRAM_NAME_MAX_BYTES) return std::nullopt;
  return ascii_lower(trimmed);
}

}  // namespace bw
