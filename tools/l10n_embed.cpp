// Build step: checks the translation tables in locales/ and writes the catalogue document
// {"catalogs":{<code>:{<source>:<translation>}},"languages":[...]} as a C++ byte array; with
// --setup, also the installer's own small catalogue, cut from the same tables by its list of keys
// (one a line), so both programs word a text alike.
//
//   bw_l10n_embed <output.cpp> <locales/xx.json>... [--setup <output.cpp> <setup-keys.txt>]
//
// A table is a JSON object from English source string to a non-empty string or a plural map
// ("zero".."other", "other" required). The installer's texts are plain strings that the English
// table holds. Mistakes fail the build with the file and key named.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* LANGUAGES[] = {"en", "zh-Hans", "zh-Hant", "ja", "ko", "fr", "de", "it",
                                     "es", "pt-BR",   "pl",      "ru", "tr", "ar", "be", "kk"};
constexpr const char* PLURAL_CATEGORIES[] = {"zero", "one", "two", "few", "many", "other"};

struct Failure {
  std::string text;
};

// One placeholder: its argument position (0-based) and whether it takes text.
struct Placeholder {
  size_t position;
  bool text;
};

// Sequential "%@"/"%lld" take the next position; "%N$@"/"%N$lld" name theirs.
std::vector<Placeholder> placeholders(const std::string& s) {
  std::vector<Placeholder> out;
  size_t sequential = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    const std::string rest = s.substr(i + 1);
    if (rest.starts_with("@")) {
      out.push_back({sequential++, true});
    } else if (rest.starts_with("lld")) {
      out.push_back({sequential++, false});
    } else {
      size_t d = 0;
      while (d < rest.size() && d < 3 && rest[d] >= '0' && rest[d] <= '9') ++d;
      if (d == 0) continue;
      const size_t n = std::stoul(rest.substr(0, d));
      const std::string after = rest.substr(d);
      if (n >= 1 && after.starts_with("$@")) out.push_back({n - 1, true});
      if (n >= 1 && after.starts_with("$lld")) out.push_back({n - 1, false});
    }
  }
  return out;
}

void check_placeholders(const std::string& where, const std::string& source,
                        const std::string& translation) {
  const auto wanted = placeholders(source);
  for (const Placeholder& p : placeholders(translation)) {
    if (p.position >= wanted.size() || wanted[p.position].text != p.text) {
      throw Failure{where + ": placeholder does not match the source string: \"" + translation +
                    "\""};
    }
  }
}

nlohmann::json read_table(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path.string() + ": cannot be read"};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // The parser keeps the later of two equal names; in a hand-written table that is a mistake.
  std::vector<std::set<std::string>> seen(4);
  std::string duplicate;
  auto cb = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (depth >= 0 && depth < 4) {
      if (event == E::object_start) seen[depth + 1 < 4 ? depth + 1 : 3].clear();
      if (event == E::key && !seen[depth].insert(parsed.get<std::string>()).second &&
          duplicate.empty()) {
        duplicate = parsed.get<std::string>();
      }
    }
    return true;
  };
  nlohmann::json table;
  try {
    table = nlohmann::json::parse(text, cb);
  } catch (const nlohmann::json::exception& e) {
    throw Failure{path.string() + ": " + e.what()};
  }
  if (!duplicate.empty()) throw Failure{path.string() + ": repeated key \"" + duplicate + "\""};
  if (!table.is_object()) throw Failure{path.string() + ": the table must be a JSON object"};

  for (const auto& [source, value] : table.items()) {
    const std::string where = path.filename().string() + " \"" + source + "\"";
    if (value.is_string()) {
      if (value.get<std::string>().empty()) throw Failure{where + ": empty translation"};
      check_placeholders(where, source, value.get<std::string>());
      continue;
    }
    if (!value.is_object() || !value.contains("other")) {
      throw Failure{where + ": a translation is a string or a plural map with \"other\""};
    }
    for (const auto& [category, form] : value.items()) {
      if (std::find(std::begin(PLURAL_CATEGORIES), std::end(PLURAL_CATEGORIES), category) ==
          std::end(PLURAL_CATEGORIES)) {
        throw Failure{where + ": unknown plural category \"" + category + "\""};
      }
      if (!form.is_string() || form.get<std::string>().empty()) {
        throw Failure{where + ": plural form \"" + category + "\" must be a non-empty string"};
      }
      check_placeholders(where, source, form.get<std::string>());
    }
  }
  return table;
}

std::string byte_array_source(const std::string& document, const std::string& name) {
  std::ostringstream out;
  out << "// Generated from locales/ by bw_l10n_embed; do not edit.\n"
         "#include <cstddef>\n\nnamespace bw {\n\n"
      << "extern const unsigned char " << name << "[];\n"
      << "extern const size_t " << name << "_SIZE;\n\n"
      << "const unsigned char " << name << "[] = {";
  static constexpr char HEX[] = "0123456789abcdef";
  for (size_t i = 0; i < document.size(); ++i) {
    if (i % 24 == 0) out << "\n ";
    const auto b = static_cast<unsigned char>(document[i]);
    out << " 0x" << HEX[b >> 4] << HEX[b & 15] << ',';
  }
  out << " 0x00};\n"
      << "const size_t " << name << "_SIZE = " << document.size() << ";\n\n"
      << "}  // namespace bw\n";
  return out.str();
}

std::string code_of(const std::filesystem::path& path) {
  const std::string code = path.stem().string();
  if (std::find_if(std::begin(LANGUAGES), std::end(LANGUAGES),
                   [&](const char* c) { return code == c; }) == std::end(LANGUAGES)) {
    throw Failure{path.string() + ": \"" + code + "\" is not an interface language"};
  }
  return code;
}

// Every table's keys are English keys.
void check_against_english(const nlohmann::json& catalogs, const std::string& folder) {
  if (!catalogs.contains("en")) throw Failure{folder + "en.json is missing"};
  for (const auto& [code, table] : catalogs.items()) {
    for (const auto& [source, value] : table.items()) {
      if (!catalogs["en"].contains(source)) {
        throw Failure{folder + code + ".json \"" + source + "\": not in the English table"};
      }
    }
  }
}

void write_document(const std::filesystem::path& output, nlohmann::json catalogs,
                    const std::string& name) {
  nlohmann::json document = nlohmann::json::object();
  document["catalogs"] = std::move(catalogs);
  document["languages"] = LANGUAGES;
  std::filesystem::create_directories(output.parent_path());
  const std::filesystem::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << byte_array_source(document.dump(), name);
    if (!out) throw Failure{temporary.string() + ": cannot be written"};
  }
  std::filesystem::rename(temporary, output);
}

// The installer's catalogue: its keys of every table, plain strings only. A language without one
// of them falls back to English there as it does in the program.
nlohmann::json setup_catalogs(const std::filesystem::path& key_list, const nlohmann::json& program) {
  std::ifstream in(key_list, std::ios::binary);
  if (!in) throw Failure{key_list.string() + ": cannot be read"};
  std::vector<std::string> keys;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) keys.push_back(line);
  }
  if (keys.empty()) throw Failure{key_list.string() + ": no keys"};
  nlohmann::json catalogs = nlohmann::json::object();
  for (const auto& [code, table] : program.items()) {
    nlohmann::json& out = catalogs[code] = nlohmann::json::object();
    for (const std::string& key : keys) {
      const std::string where = code + ".json \"" + key + "\"";
      if (!table.contains(key)) {
        if (code == "en") throw Failure{where + ": an installer text the English table lacks"};
        continue;
      }
      if (!table[key].is_string()) throw Failure{where + ": an installer text must be a plain string"};
      out[key] = table[key];
    }
  }
  return catalogs;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bw_l10n_embed <output.cpp> <locale.json>... "
                 "[--setup <output.cpp> <setup-keys.txt>]\n");
    return 2;
  }
  try {
    std::vector<std::filesystem::path> program_paths;
    std::optional<std::filesystem::path> setup_output, setup_keys;
    for (int i = 2; i < argc; ++i) {
      if (std::string(argv[i]) == "--setup" && !setup_output && i + 2 < argc) {
        setup_output = argv[++i];
        setup_keys = argv[++i];
        continue;
      }
      program_paths.emplace_back(argv[i]);
    }
    // std::map order is byte order, which for UTF-8 is code-point order.
    nlohmann::json catalogs = nlohmann::json::object();
    for (const auto& path : program_paths) catalogs[code_of(path)] = read_table(path);
    check_against_english(catalogs, "locales/");
    if (setup_output) {
      write_document(*setup_output, setup_catalogs(*setup_keys, catalogs),
                     "SETUP_LOCALIZATION_DOCUMENT");
    }
    write_document(argv[1], std::move(catalogs), "LOCALIZATION_DOCUMENT");
  } catch (const Failure& f) {
    std::fprintf(stderr, "bw_l10n_embed: %s\n", f.text.c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bw_l10n_embed: %s\n", e.what());
    return 1;
  }
  return 0;
}
