#include "settings/install_record.h"

#include <fstream>
#include <iterator>

#include "base/json.h"
#include "base/text.h"

namespace bw {
namespace {

constexpr std::uintmax_t INSTALL_RECORD_MAX_BYTES = 64 * 1024;

std::optional<std::filesystem::path> canonical_folder(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::canonical(path, ec);
  if (ec || folder.empty()) return std::nullopt;
  return folder;
}

}  // namespace

std::filesystem::path install_record_path_from(const EnvLookup& env) {
  if (auto data = env("XDG_DATA_HOME"); data && !data->empty()) {
    const std::filesystem::path dir(*data);
    if (dir.is_absolute()) return dir / INSTALL_RECORD_FILE;
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share" / INSTALL_RECORD_FILE;
  }
  return {};
}

std::filesystem::path install_record_path() { return install_record_path_from(process_env); }

std::optional<std::string> read_install_location(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > INSTALL_RECORD_MAX_BYTES) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto node = parse_json_strict(text, JsonRepeats::Refused);
  if (!node || !node->is_object()) return std::nullopt;
  for (size_t i = 0; i < node->names.size(); ++i) {
    if (node->names[i] != "InstallLocation") continue;
    const JsonNode& value = node->items[i];
    if (value.kind != JsonNode::Kind::String || is_blank(value.text)) return std::nullopt;
    return value.text;
  }
  return std::nullopt;
}

std::optional<std::string> read_install_location() {
  return read_install_location(install_record_path());
}

bool is_installed_copy_at(const std::filesystem::path& exe_path,
                          const std::optional<std::string>& install_location) {
  if (!install_location || exe_path.empty()) return false;
  const auto exe_folder = canonical_folder(exe_path.parent_path());
  const auto installed = canonical_folder(*install_location);
  return exe_folder && installed && *exe_folder == *installed;
}

bool is_installed_copy() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  return is_installed_copy_at(exe, read_install_location());
}

}  // namespace bw
