// The README and docs/ name repository paths, scripts, links and command-line switches; each must
// be there, so that what a newcomer follows does not drift from the tree and the option parsers.
//
// What is read as code: every fenced block's lines and every `span` of the prose. A word is a
// repository path when its first folder is one at the top of the source tree (src/, tests/, web/,
// ...; never build folders); it is checked up to its first placeholder (`<n>`, `*`, `$X`). A word
// ending in .sh or .py with no folder names a file of scripts/. Switches are judged by the command
// they follow: the program's (`brindlewick`, `build/brindlewick`) by its own parser, those after
// `--render-frames` by the frame renderer's, the installer's and uninstaller's by theirs, and a
// script's (before its first argument) by the script's text. A span that is a switch alone is one
// of any of those. A switch is known when the parser reads something different for it, so no
// list of switches is kept here. Other programs' switches (cmake, ctest, npm) are not checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "effects/frames.h"
#include "setup/setup_options.h"
#include "shell/launch_options.h"

namespace bw::docs_check {
// Its own namespace: the group's files are compiled together.
namespace {

namespace fs = std::filesystem;

const fs::path SOURCE = BW_SOURCE_DIR;

struct Doc {
  std::string name;  // relative to the source folder
  std::string text;
};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// README.md and every docs/*.md.
std::vector<Doc> docs() {
  std::vector<Doc> out{{"README.md", read_text(SOURCE / "README.md")}};
  std::vector<fs::path> pages;
  for (const auto& entry : fs::directory_iterator(SOURCE / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  std::sort(pages.begin(), pages.end());
  for (const fs::path& p : pages) out.push_back({"docs/" + p.filename().string(), read_text(p)});
  return out;
}

// A document split into its prose and the lines of its fenced blocks (a line ending in a
// backslash joined with the next).
struct Parts {
  std::string prose;
  std::vector<std::string> code_lines;
};

Parts split(const std::string& text) {
  Parts parts;
  std::istringstream in(text);
  std::string line, pending;
  bool fenced = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (!fenced) {
      parts.prose += line + "\n";
      continue;
    }
    if (!line.empty() && line.back() == '\\') {
      pending += line.substr(0, line.size() - 1) + " ";
      continue;
    }
    parts.code_lines.push_back(pending + line);
    pending.clear();
  }
  return parts;
}

// The `spans` of the prose; a span may run over a line break.
std::vector<std::string> spans(const std::string& prose) {
  std::string joined = prose;
  std::replace(joined.begin(), joined.end(), '\n', ' ');
  std::vector<std::string> out;
  static const std::regex SPAN("`([^`]+)`");
  for (auto it = std::sregex_iterator(joined.begin(), joined.end(), SPAN);
       it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Every code line of a document: its fenced lines and its spans.
std::vector<std::string> code_of(const Doc& doc) {
  Parts parts = split(doc.text);
  std::vector<std::string> out = parts.code_lines;
  for (std::string& s : spans(parts.prose)) out.push_back(std::move(s));
  return out;
}

// Words as a shell splits them, quotes taken off; a `#` word ends the line.
std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  bool any = false;
  char quote = 0;
  for (char c : line) {
    if (quote) {
      if (c == quote) {
        quote = 0;
      } else {
        cur += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      any = true;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      if (any || !cur.empty()) out.push_back(cur);
      cur.clear();
      any = false;
    } else {
      if (c == '#' && cur.empty() && !any) break;
      cur += c;
    }
  }
  if (any || !cur.empty()) out.push_back(cur);
  return out;
}

bool is_separator(const std::string& w) { return w == "|" || w == "||" || w == "&&" || w == ";"; }

// Folders at the top of the source tree; build folders are made, not kept.
std::set<std::string> top_folders() {
  std::set<std::string> out;
  for (const auto& entry : fs::directory_iterator(SOURCE)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() && name != ".git" && name.rfind("build", 0) != 0) out.insert(name);
  }
  return out;
}

// The part of a repository path before its first placeholder, when the word is one.
std::optional<std::string> repository_path(const std::string& word,
                                           const std::set<std::string>& tops) {
  const size_t slash = word.find('/');
  if (slash == std::string::npos || slash == 0 || !tops.contains(word.substr(0, slash))) {
    return std::nullopt;
  }
  std::string kept;
  std::istringstream parts(word);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part.empty() || part.find_first_of("<>*{}$[]") != std::string::npos || part == "...") {
      break;
    }
    kept += (kept.empty() ? "" : "/") + part;
  }
  return kept;
}

bool is_script_name(const std::string& word) {
  if (word.find('/') != std::string::npos) return false;
  static const std::regex SCRIPT(R"([A-Za-z0-9_.-]+\.(sh|py))");
  return std::regex_match(word, SCRIPT);
}

// ----- switches

bool is_switch(const std::string& w) {
  static const std::regex SLASH_SWITCH("/[A-Z]+(=.*)?");
  return (w.size() > 1 && w[0] == '-' && w[1] != '-' &&
          std::isalpha(static_cast<unsigned char>(w[1]))) ||
         w.rfind("--", 0) == 0 || std::regex_match(w, SLASH_SWITCH);
}

// What a parser reads from a switch as the docs write it: a placeholder after `=` stands for
// some value.
std::string probe_spelling(const std::string& w) {
  return (!w.empty() && w.back() == '=') ? w + "x" : w;
}

bool program_knows(const std::string& w) {
  // A switch is known when it changes what the parser reads beside another switch.
  for (const char* other : {"--mute", "--dashboard"}) {
    if (parse_launch_options({w, other}) != parse_launch_options({other})) return true;
  }
  return false;
}

bool frame_renderer_knows(const std::string& w) {
  const std::string unknown = "--surely-no-such-option";
  const Result<RenderFramesOptions> as_unknown = parse_render_frames_args({"out", unknown, "1"});
  const Result<RenderFramesOptions> read = parse_render_frames_args({"out", w, "1"});
  if (read.ok() || as_unknown.ok()) return read.ok();
  // The complaint about an unknown option, with this switch's name in it.
  std::string expected = as_unknown.error();
  for (size_t at = expected.find(unknown); at != std::string::npos;
       at = expected.find(unknown, at + w.size())) {
    expected.replace(at, unknown.size(), w);
  }
  return read.error() != expected;
}

bool installer_knows(const std::string& w) {
  const std::string s = probe_spelling(w);
  return parse_setup_options({"/VERYSILENT", s}) != parse_setup_options({"/VERYSILENT"}) ||
         parse_setup_options({s, "/UNINSTALL"}) != parse_setup_options({"/UNINSTALL"});
}

bool script_knows(const fs::path& script, const std::string& w) {
  const std::string text = read_text(SOURCE / script);
  for (size_t at = text.find(w); at != std::string::npos; at = text.find(w, at + 1)) {
    const size_t end = at + w.size();
    if (end == text.size() || !(std::isalnum(static_cast<unsigned char>(text[end])) ||
                                text[end] == '-' || text[end] == '_')) {
      return true;
    }
  }
  return false;
}

bool some_script_knows(const std::string& w) {
  for (const auto& entry : fs::directory_iterator(SOURCE / "scripts")) {
    if (entry.is_regular_file() && script_knows(fs::relative(entry.path(), SOURCE), w)) return true;
  }
  return false;
}

bool anything_knows(const std::string& w) {
  return program_knows(w) || frame_renderer_knows(w) || installer_knows(w) || some_script_knows(w);
}

// The complaints about the switches of one code line.
std::vector<std::string> unknown_switches(const std::string& line) {
  std::vector<std::string> out;
  const std::vector<std::string> ws = words(line);
  if (ws.empty()) return out;
  // A span that is a switch alone (with its value) names one of the program's switches.
  if (ws[0].rfind("--", 0) == 0 || (ws[0][0] == '/' && is_switch(ws[0]))) {
    for (const std::string& w : ws) {
      const bool named = w.rfind("--", 0) == 0 || (w[0] == '/' && is_switch(w));
      if (named && !anything_knows(w)) {
        out.push_back(w + " (no parser of the program, installer or scripts knows it)");
      }
    }
    return out;
  }
  enum class Kind { None, Other, Program, Frames, Installer, Script };
  Kind kind = Kind::None;
  fs::path script;
  for (const std::string& w : ws) {
    if (is_separator(w)) {
      kind = Kind::None;
      continue;
    }
    if (kind == Kind::None) {
      static const std::regex ASSIGNMENT("[A-Za-z_][A-Za-z0-9_]*=.*");
      if (w == "sudo" || w == "bash" || w == "exec" || w == "env" ||
          std::regex_match(w, ASSIGNMENT)) {
        continue;
      }
      const std::string name = fs::path(w).filename().string();
      if (name == "brindlewick") {
        kind = Kind::Program;
      } else if (name == "brindlewick-setup" || name == "brindlewick-uninstall") {
        kind = Kind::Installer;
      } else if (w.rfind("scripts/", 0) == 0) {
        kind = Kind::Script;
        script = w;
      } else {
        kind = Kind::Other;
      }
      continue;
    }
    if (!is_switch(w)) {
      // A script's own switches come before its first argument; the rest are another's.
      if (kind == Kind::Script) kind = Kind::Other;
      continue;
    }
    bool known = true;
    const char* whose = "";
    switch (kind) {
      case Kind::Program:
        known = program_knows(w);
        whose = "the program's parser";
        if (w == "--render-frames") kind = Kind::Frames;
        break;
      case Kind::Frames:
        known = frame_renderer_knows(w);
        whose = "the frame renderer's parser";
        break;
      case Kind::Installer:
        known = installer_knows(w);
        whose = "the installer's parser";
        break;
      case Kind::Script:
        known = script_knows(script, w);
        whose = "the script";
        break;
      default:
        break;
    }
    if (!known) out.push_back(w + " (unknown to " + whose + ")");
  }
  return out;
}

// ----- links

// A heading's anchor as the page's renderer makes it.
std::string anchor_of(const std::string& heading) {
  std::string out;
  for (char c : heading) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '_') {
      out += char(std::tolower(u));
    } else if (c == ' ') {
      out += '-';
    } else if (u >= 0x80) {
      out += c;
    }
  }
  return out;
}

std::set<std::string> anchors(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(split(text).prose);
  std::string line;
  static const std::regex HEADING("#+ +(.*)");
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, HEADING)) out.insert(anchor_of(m[1]));
  }
  return out;
}

TEST(DocsPaths, EveryRepositoryPathAndScriptTheDocsNameExists) {
  const std::set<std::string> tops = top_folders();
  ASSERT_TRUE(tops.contains("src") && tops.contains("tests")) << "the sources were not found";
  std::string complaints;
  bool names_dev_sh = false;
  for (const Doc& doc : docs()) {
    for (const std::string& line : code_of(doc)) {
      std::optional<fs::path> base;  // the folder a `cd X &&` moved to
      const std::vector<std::string> ws = words(line);
      for (size_t i = 0; i < ws.size(); ++i) {
        const std::string& w = ws[i];
        if (w == "cd" && i + 1 < ws.size()) {
          if (std::optional<std::string> p = repository_path(ws[i + 1] + "/", tops)) base = *p;
          continue;
        }
        if (std::optional<std::string> p = repository_path(w, tops)) {
          const fs::path where = base ? *base / *p : fs::path(*p);
          if (where == "scripts/dev.sh" && doc.name == "README.md") names_dev_sh = true;
          if (!fs::exists(SOURCE / where)) {
            complaints += doc.name + ": " + where.string() + " does not exist\n";
          }
        } else if (is_script_name(w) && !fs::exists(SOURCE / "scripts" / w)) {
          complaints += doc.name + ": " + w + " is no script of scripts/\n";
        }
      }
    }
  }
  EXPECT_TRUE(names_dev_sh) << "the README's commands were not read";
  EXPECT_EQ(complaints, "");
}

TEST(DocsPaths, EverySwitchTheDocsNameIsOneItsParserKnows) {
  // The parsers themselves tell a known switch from an unknown one.
  ASSERT_TRUE(program_knows("--render-frames") && !program_knows("--no-such-switch"));
  ASSERT_TRUE(frame_renderer_knows("--seed") && !frame_renderer_knows("--no-such-switch"));
  ASSERT_TRUE(installer_knows("/NORELAUNCH") && installer_knows("/DIR=") &&
              !installer_knows("/NOSUCHSWITCH"));
  std::string complaints;
  for (const Doc& doc : docs()) {
    for (const std::string& line : code_of(doc)) {
      for (const std::string& c : unknown_switches(line)) complaints += doc.name + ": " + c + "\n";
    }
  }
  EXPECT_EQ(complaints, "");
}

TEST(DocsPaths, EveryRelativeLinkResolves) {
  std::string complaints;
  static const std::regex LINK(R"(\]\(([^)\s]+)\))");
  for (const Doc& doc : docs()) {
    const std::string prose = split(doc.text).prose;
    const fs::path folder = fs::path(doc.name).parent_path();
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), LINK);
         it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
      const size_t hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path path = (SOURCE / folder / file).lexically_normal();
      if (!file.empty() && !fs::exists(path)) {
        complaints += doc.name + ": link " + target + " leads nowhere\n";
        continue;
      }
      if (hash == std::string::npos) continue;
      const std::string text = file.empty() ? doc.text : read_text(path);
      if (!anchors(text).contains(target.substr(hash + 1))) {
        complaints += doc.name + ": link " + target + " names no heading there\n";
      }
    }
  }
  EXPECT_EQ(complaints, "");
}

}  // namespace
}  // namespace bw::docs_check
