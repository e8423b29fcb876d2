#pragma once
// The installer's command line. Switches beginning with "/" match in any ASCII case, those
// beginning with "--" exactly in lower case; each argument is trimmed first and must match a
// switch whole. The switches act in order, so the later one wins; anything else is ignored,
// among it the updater's "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/NOCANCEL".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

enum class DataChoice : uint8_t { Wipe = 0, Keep = 1, Unspecified = 2 };

struct SetupOptions {
  bool silent = false;
  bool uninstall = false;
  // Start the installed program after a silent install.
  bool relaunch = false;
  std::optional<std::filesystem::path> install_dir;
  std::optional<std::filesystem::path> log_path;
  DataChoice data_choice = DataChoice::Unspecified;
  // Set when this run is the uninstall worker copy.
  std::optional<std::filesystem::path> worker_dir;
  // "--made-folder", repeated: folders the hand-over made for the worker copy, outermost first,
  // which the copy removes at its end when they are empty.
  std::vector<std::filesystem::path> made_folders;

  bool operator==(const SetupOptions&) const = default;
};

// The rest of `argument` after a five-byte prefix such as "/DIR=" matched in any ASCII case;
// none when the argument is shorter or starts otherwise.
std::optional<std::string> strip_prefix_ignore_ascii_case(std::string_view argument,
                                                          std::string_view prefix);

// The arguments after the program name. An argument that is not UTF-8 is ignored.
SetupOptions parse_setup_options(const std::vector<std::string>& args);

}  // namespace bw
