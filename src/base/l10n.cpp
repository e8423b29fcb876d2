#include "base/l10n.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/text.h"

// The C library's count of changes to its translations (GNU gettext's documented way to say that
// LANGUAGE changed).
extern "C" int _nl_msg_cat_cntr;

namespace bw {

// Written by the build from locales/ (tools/l10n_embed.cpp).
extern const unsigned char LOCALIZATION_DOCUMENT[];
extern const size_t LOCALIZATION_DOCUMENT_SIZE;

std::string_view embedded_localization_document() {
  return {reinterpret_cast<const char*>(LOCALIZATION_DOCUMENT), LOCALIZATION_DOCUMENT_SIZE};
}

namespace {

// Only the languages asked for are kept: the document holds sixteen and a running program shows
// one, besides the English fallback. Never destroyed: detached threads may still translate while
// the process exits.
struct ProcessCatalog {
  std::mutex mutex;
  LocalizationCatalog tables;
  std::set<std::string> read;  // codes looked up in the document, found there or not
};

ProcessCatalog& process_catalog() {
  static ProcessCatalog* catalog = new ProcessCatalog;
  return *catalog;
}

std::optional<std::string> entry_text(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_object()) {
    auto other = value.find("other");
    if (other != value.end() && other->is_string()) return other->get<std::string>();
  }
  return std::nullopt;
}

LocalizationCatalog parse_catalogs(std::string_view document,
                                   const std::function<bool(const std::string&)>& wanted) {
  // The DOM keeps the later of two equal member names, which is the rule for nested objects;
  // only a repeated top-level "catalogs" has to be caught on the way.
  int catalogs_members = 0;
  auto count_catalogs = [&](int depth, nlohmann::json::parse_event_t event,
                            nlohmann::json& parsed) {
    if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed == "catalogs") {
      ++catalogs_members;
    }
    return true;
  };
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(document.begin(), document.end(), count_catalogs);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  if (!root.is_object() || catalogs_members != 1) return {};
  const nlohmann::json& catalogs = root["catalogs"];
  if (!catalogs.is_object()) return {};
  for (const auto& [code, table] : catalogs.items()) {
    if (!table.is_object()) return {};
  }

  LocalizationCatalog out;
  for (const auto& [code, table] : catalogs.items()) {
    if (!wanted(code)) continue;
    LocalizationTable& entries = out[code];
    entries.reserve(table.size());
    for (const auto& [source, value] : table.items()) {
      if (auto text = entry_text(value)) entries.emplace(source, std::move(*text));
    }
  }
  return out;
}

}  // namespace

LocalizationCatalog parse_localization_catalogs(std::string_view document) {
  return parse_catalogs(document, [](const std::string&) { return true; });
}

LocalizationCatalog load_localization_catalogs() {
  return parse_localization_catalogs(embedded_localization_document());
}

LocalizationCatalog parse_localization_tables(std::string_view document,
                                              std::span<const std::string> codes) {
  return parse_catalogs(document, [&](const std::string& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  });
}

std::string translate_in(const LocalizationCatalog& catalog, std::string_view code,
                         std::string_view source) {
  const std::string key(source);
  auto table = catalog.find(std::string(code));
  if (table != catalog.end() && !table->second.empty()) {
    auto hit = table->second.find(key);
    if (hit != table->second.end()) return hit->second;
  }
  auto english = catalog.find("en");
  if (english != catalog.end()) {
    auto hit = english->second.find(key);
    if (hit != english->second.end()) return hit->second;
  }
  return key;
}

std::string translate(std::string_view language_setting, std::string_view source) {
  const std::string code = resolve_ui_language(language_setting);
  ProcessCatalog& catalog = process_catalog();
  std::lock_guard lock(catalog.mutex);
  std::vector<std::string> unread;
  for (const std::string& wanted : {code, std::string("en")}) {
    if (catalog.read.insert(wanted).second) unread.push_back(wanted);
  }
  if (!unread.empty()) {
    for (auto& [read_code, table] :
         parse_localization_tables(embedded_localization_document(), unread)) {
      catalog.tables.emplace(read_code, std::move(table));
    }
  }
  return translate_in(catalog.tables, code, source);
}

std::string resolve_ui_language(std::string_view language_setting) {
  if (language_setting == "system") return detect_system_language();
  return normalize_language_tag(language_setting);
}

std::string normalize_language_tag(std::string_view tag) {
  std::string t = ascii_lower(trim_unicode(tag));
  for (char& c : t) {
    if (c == '_') c = '-';
  }
  if (t.empty() || t == "system") return "system";

  std::string_view rest(t);
  const size_t dash = rest.find('-');
  const std::string_view primary = rest.substr(0, dash);
  if (primary.size() != 2) return "en";

  auto any_later = [&](std::initializer_list<std::string_view> wanted) {
    if (dash == std::string_view::npos) return false;
    std::string_view later = rest.substr(dash + 1);
    while (true) {
      const size_t next = later.find('-');
      const std::string_view piece = later.substr(0, next);
      for (std::string_view w : wanted) {
        if (piece == w) return true;
      }
      if (next == std::string_view::npos) return false;
      later.remove_prefix(next + 1);
    }
  };

  if (primary == "zh") {
    if (any_later({"hant"})) return "zh-Hant";
    if (any_later({"hans"})) return "zh-Hans";
    if (any_later({"tw", "hk", "mo"})) return "zh-Hant";
    return "zh-Hans";
  }
  if (primary == "pt") return "pt-BR";
  static constexpr std::string_view SAME[] = {"ja", "ko", "fr", "de", "it", "es",
                                              "pl", "ru", "tr", "ar", "be", "kk"};
  for (std::string_view code : SAME) {
    if (primary == code) return std::string(code);
  }
  return "en";
}

std::optional<std::string> language_from_posix_locale(std::string_view locale_name) {
  std::string_view name = trim_unicode(locale_name);
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty()) return std::nullopt;
  if (name == "C" || name == "POSIX") return "en";
  std::string code = normalize_language_tag(name);
  // A locale literally named "system" is no locale at all; it must not leak out as a code.
  if (code == "system") return "en";
  return code;
}

std::string detect_posix_language(LanguageEnvLookup getenv_fn) {
  auto from = [&](std::string_view value) -> std::optional<std::string> {
    if (!is_valid_utf8(value)) return std::nullopt;
    return language_from_posix_locale(value);
  };
  if (const char* language = getenv_fn("LANGUAGE")) {
    std::string_view list(language);
    while (!list.empty()) {
      const size_t colon = list.find(':');
      if (auto code = from(list.substr(0, colon))) return *code;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* value = getenv_fn(name)) {
      if (auto code = from(value)) return *code;
    }
  }
  return "en";
}

namespace {

// LANGUAGE as the user set it, taken before the program first lends it.
const std::optional<std::string>& users_language_variable() {
  static const std::optional<std::string> value = []() -> std::optional<std::string> {
    const char* v = std::getenv("LANGUAGE");
    return v ? std::optional<std::string>(v) : std::nullopt;
  }();
  return value;
}

std::atomic<bool> LANGUAGE_LENT{false};

}  // namespace

std::string detect_system_language() {
  if (const char* forced = std::getenv("BRINDLEWICK_LANG")) {
    if (is_valid_utf8(forced)) return normalize_language_tag(forced);
  }
  return detect_posix_language([](const char* name) -> const char* {
    if (LANGUAGE_LENT.load() && std::string_view(name) == "LANGUAGE") {
      const std::optional<std::string>& own = users_language_variable();
      return own ? own->c_str() : nullptr;
    }
    return std::getenv(name);
  });
}

void prepare_language_variable() {
  if (!users_language_variable()) setenv("LANGUAGE", "", 0);
}

void lend_language_variable(std::string_view languages) {
  const std::optional<std::string>& own = users_language_variable();
  if (!languages.empty()) {
    LANGUAGE_LENT = true;
    setenv("LANGUAGE", std::string(languages).c_str(), 1);
  } else {
    // An empty LANGUAGE reads as none, to the C library and to the detection alike.
    setenv("LANGUAGE", own ? own->c_str() : "", 1);
    LANGUAGE_LENT = false;
  }
  // The C library keeps translations it found; this tells it they may now differ.
  ++_nl_msg_cat_cntr;
}

std::string fill_placeholders(std::string_view text, std::span<const PlaceholderArg> args) {
  std::string out;
  out.reserve(text.size());
  size_t next_sequential = 0;

  // Appends argument `index` when it is of the wanted kind; false leaves the placeholder as is.
  auto put = [&](size_t index, bool wants_text) {
    if (index >= args.size()) return false;
    const PlaceholderArg& arg = args[index];
    if (wants_text) {
      if (const auto* s = std::get_if<std::string_view>(&arg)) {
        out += *s;
        return true;
      }
      return false;
    }
    if (const auto* n = std::get_if<int64_t>(&arg)) {
      out += std::to_string(*n);
      return true;
    }
    return false;
  };

  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    std::string_view rest = text.substr(i + 1);
    size_t consumed = 0;
    bool wants_text = false;
    std::optional<size_t> index;
    if (rest.starts_with("@")) {
      consumed = 1, wants_text = true, index = next_sequential++;
    } else if (rest.starts_with("lld")) {
      consumed = 3, index = next_sequential++;
    } else {
      size_t digits = 0;
      while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
        ++digits;
      }
      const size_t position = digits ? std::stoul(std::string(rest.substr(0, digits))) : 0;
      std::string_view after = rest.substr(digits);
      if (position >= 1 && after.starts_with("$@")) {
        consumed = digits + 2, wants_text = true, index = position - 1;
      } else if (position >= 1 && after.starts_with("$lld")) {
        consumed = digits + 4, index = position - 1;
      }
    }
    if (index && put(*index, wants_text)) {
      i += 1 + consumed;
    } else {
      out += text.substr(i, 1 + consumed);
      i += 1 + consumed;
    }
  }
  return out;
}

}  // namespace bw
