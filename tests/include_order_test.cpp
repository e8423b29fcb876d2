// The folders under src/ form layers: a file may include its own folder's headers and those of
// folders on lower layers, never a folder on its own layer or above. The order is docs/layout.md's.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace bw {
namespace {

namespace fs = std::filesystem;

// Lowest first; folders on one layer know nothing of each other.
const std::vector<std::vector<std::string>> LAYERS = {
    {"base"},
    {"settings"},
    {"render", "audio", "random", "history", "theater_stats", "updater", "sync"},
    {"effects"},
    {"overlay"},
    {"ui"},
    {"x11", "gtk"},
    {"setup"},
    {"shell"},
    {"", "bin"},  // the program's entry (src/main.cpp) and the build's tools
};

std::map<std::string, size_t> layer_of_folder() {
  std::map<std::string, size_t> out;
  for (size_t i = 0; i < LAYERS.size(); ++i) {
    for (const std::string& folder : LAYERS[i]) out[folder] = i;
  }
  return out;
}

struct Include {
  std::string file;  // relative to src/
  size_t line = 0;
  std::string target;
};

// Every `#include "..."` of the sources under `root`.
std::vector<Include> quoted_includes(const fs::path& root) {
  static const std::regex INCLUDE(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::string text;
    for (size_t n = 1; std::getline(in, text); ++n) {
      std::smatch m;
      if (std::regex_search(text, m, INCLUDE)) {
        out.push_back({fs::relative(entry.path(), root).generic_string(), n, m[1]});
      }
    }
  }
  return out;
}

// The first path component when there is a folder; "" for a file directly under src/ and for an
// include without a folder (files the build generates).
std::string folder_of(const std::string& path) {
  const size_t slash = path.find('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The complaint about one include, none when the order allows it.
std::optional<std::string> check(const Include& inc, const std::map<std::string, size_t>& layers) {
  const std::string from = folder_of(inc.file);
  const std::string to = folder_of(inc.target);
  const std::string where = "src/" + inc.file + ":" + std::to_string(inc.line);
  if (to.empty() || from == to) return std::nullopt;
  auto from_layer = layers.find(from);
  auto to_layer = layers.find(to);
  if (from_layer == layers.end()) return where + ": folder " + from + "/ has no layer";
  if (to_layer == layers.end()) return where + ": includes " + inc.target + " of no layer";
  if (to_layer->second >= from_layer->second) {
    return where + ": " + from + "/ may not include " + inc.target;
  }
  return std::nullopt;
}

TEST(IncludeOrder, EveryIncludeUnderSrcGoesDownTheLayers) {
  const auto layers = layer_of_folder();
  const std::vector<Include> includes = quoted_includes(fs::path(BW_SOURCE_DIR) / "src");
  ASSERT_GT(includes.size(), 100u) << "the sources were not found";
  std::string complaints;
  for (const Include& inc : includes) {
    if (auto complaint = check(inc, layers)) complaints += *complaint + "\n";
  }
  EXPECT_EQ(complaints, "");
}

TEST(IncludeOrder, UpwardSidewaysAndUnknownIncludesAreNamedWithFileAndLine) {
  const auto layers = layer_of_folder();
  struct Case {
    Include inc;
    std::optional<std::string> complaint;
  };
  const Case cases[] = {
      {{"ui/page_window.cpp", 8, "settings/dev_log.h"}, std::nullopt},
      {{"ui/page_window.cpp", 9, "ui/page_table.h"}, std::nullopt},
      {{"render/layers.cpp", 3, "shader_sources.h"}, std::nullopt},
      {{"main.cpp", 14, "shell/app_run.h"}, std::nullopt},
      {{"settings/write_queue.cpp", 12, "shell/app.h"},
       "src/settings/write_queue.cpp:12: settings/ may not include shell/app.h"},
      {{"history/records.h", 14, "random/random_model.h"},
       "src/history/records.h:14: history/ may not include random/random_model.h"},
      {{"x11/x11_connection.cpp", 2, "gtk/gtk_main.h"},
       "src/x11/x11_connection.cpp:2: x11/ may not include gtk/gtk_main.h"},
      {{"shell/app.cpp", 5, "main.h"}, std::nullopt},
      {{"shell/app.cpp", 5, "net/client.h"},
       "src/shell/app.cpp:5: includes net/client.h of no layer"},
      {{"net/client.cpp", 1, "base/text.h"}, "src/net/client.cpp:1: folder net/ has no layer"},
  };
  for (const Case& c : cases) EXPECT_EQ(check(c.inc, layers), c.complaint) << c.inc.target;
}

}  // namespace
}  // namespace bw
