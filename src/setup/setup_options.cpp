#include "setup/setup_options.h"

#include "base/text.h"

namespace bw {

namespace {

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The path of "/DIR=" or "/LOG=": double quotes taken off both ends, then white space; none when
// nothing is left.
std::optional<std::filesystem::path> quoted_path(std::string_view rest) {
  while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  rest = trim_unicode(rest);
  if (rest.empty()) return std::nullopt;
  return std::filesystem::path(std::string(rest));
}

}  // namespace

std::optional<std::string> strip_prefix_ignore_ascii_case(std::string_view argument,
                                                          std::string_view prefix) {
  if (argument.size() < prefix.size()) return std::nullopt;
  // The prefix is ASCII, so a match ends on a character boundary.
  if (!ascii_iequals(argument.substr(0, prefix.size()), prefix)) return std::nullopt;
  return std::string(argument.substr(prefix.size()));
}

SetupOptions parse_setup_options(const std::vector<std::string>& args) {
  SetupOptions o;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i])) continue;
    const std::string_view arg = trim_unicode(args[i]);
    const std::string upper = ascii_upper(arg);
    const bool has_next = i + 1 < args.size();
    if (upper == "/SILENT" || upper == "/VERYSILENT" || arg == "--silent") {
      o.silent = true;
      if (!o.uninstall && !o.worker_dir) o.relaunch = true;
    } else if (upper == "/UNINSTALL" || arg == "--uninstall") {
      o.uninstall = true;
      o.relaunch = false;
    } else if (upper == "/NORELAUNCH" || arg == "--no-relaunch") {
      o.relaunch = false;
    } else if (arg == "--uninstall-worker") {
      if (!has_next) continue;
      o.worker_dir = std::filesystem::path(args[++i]);
      o.uninstall = true;
      o.relaunch = false;
    } else if (auto dir = strip_prefix_ignore_ascii_case(arg, "/DIR=")) {
      if (auto path = quoted_path(*dir)) o.install_dir = *path;
    } else if (auto log = strip_prefix_ignore_ascii_case(arg, "/LOG=")) {
      if (auto path = quoted_path(*log)) o.log_path = *path;
    } else if (arg == "--dir" || arg == "--log") {
      if (!has_next) continue;
      (arg == "--dir" ? o.install_dir : o.log_path) = std::filesystem::path(args[++i]);
    } else if (arg == "--made-folder") {
      if (!has_next) continue;
      if (const std::filesystem::path made(args[++i]); made.is_absolute()) {
        o.made_folders.push_back(made);
      }
    } else if (arg == "--keep-data") {
      o.data_choice = DataChoice::Keep;
    } else if (arg == "--wipe-data") {
      o.data_choice = DataChoice::Wipe;
    } else if (arg == "--ui-preview-step" || arg == "--ui-preview-progress") {
      if (has_next) ++i;
    }
  }
  return o;
}

}  // namespace bw
