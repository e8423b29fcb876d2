#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/l10n.h"
#include "ui/assets.h"

namespace bw {
namespace {

std::string origin_plus(std::string_view rest) {
  return std::string(PAGE_ORIGIN) + std::string(rest);
}

TEST(AssetTable, SortedByteOrderWithoutDuplicatesOrLeadingSlash) {
  auto table = asset_table();
  ASSERT_FALSE(table.empty());
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].path, table[i].path);
  for (const Asset& a : table) {
    EXPECT_FALSE(a.path.empty());
    EXPECT_NE(a.path.front(), '/') << a.path;
    EXPECT_EQ(a.path.find('\\'), std::string_view::npos) << a.path;
    EXPECT_EQ(a.mime, mime_for_path(a.path)) << a.path;
  }
}

TEST(AssetTable, HoldsTheShellWithItsTypes) {
  struct Row {
    std::string_view path, mime;
  };
  const Row rows[] = {
      {"index.html", "text/html; charset=utf-8"},
      {"src/main.js", "text/javascript; charset=utf-8"},
      {"src/core/bridge.js", "text/javascript; charset=utf-8"},
      {"src/core/icon-data.js", "text/javascript; charset=utf-8"},
      {"src/components/detent-slider.css", "text/css; charset=utf-8"},
      {"gen/tokens.css", "text/css; charset=utf-8"},
      {"gen/tokens.js", "text/javascript; charset=utf-8"},
      {"gen/catalog-ui.js", "text/javascript; charset=utf-8"},
      {"styles/base.css", "text/css; charset=utf-8"},
      {"vendor/preact.module.js", "text/javascript; charset=utf-8"},
      {"vendor/preact-hooks.module.js", "text/javascript; charset=utf-8"},
      {"vendor/htm.module.js", "text/javascript; charset=utf-8"},
      {"fonts/BodoniModa-Bold-Subset.woff2", "font/woff2"},
  };
  for (const Row& r : rows) {
    const Asset* a = find_asset(r.path);
    ASSERT_NE(a, nullptr) << r.path;
    EXPECT_EQ(a->mime, r.mime) << r.path;
    EXPECT_FALSE(a->data.empty()) << r.path;
  }
  // Bytes are kept unchanged, binary included.
  const Asset* font = find_asset("fonts/BodoniModa-Bold-Subset.woff2");
  EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(font->data.data()), 4), "wOF2");
  // Only the served tree is embedded, never the tooling around it.
  EXPECT_EQ(find_asset("package.json"), nullptr);
  EXPECT_EQ(find_asset("tools/build.mjs"), nullptr);
}

// The pages' language files are the program's catalogue tables byte for byte: one source, one
// order, no white space.
TEST(AssetTable, LanguageFilesAreTheCatalogueTables) {
  const auto document = nlohmann::json::parse(embedded_localization_document());
  const auto& catalogs = document.at("catalogs");
  for (const auto& [code, table] : catalogs.items()) {
    const Asset* a = find_asset("i18n/" + code + ".json");
    ASSERT_NE(a, nullptr) << code;
    EXPECT_EQ(a->mime, "application/json; charset=utf-8");
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(a->data.data()), a->data.size()),
              table.dump())
        << code;
  }
  size_t served = 0;
  for (const Asset& a : asset_table()) served += a.path.starts_with("i18n/");
  EXPECT_EQ(served, catalogs.size());
}

TEST(AssetTable, BridgeModuleUsesTheHostEntryPoints) {
  const Asset* bridge = find_asset("src/core/bridge.js");
  ASSERT_NE(bridge, nullptr);
  std::string_view text(reinterpret_cast<const char*>(bridge->data.data()), bridge->data.size());
  std::string handler = "messageHandlers?." + std::string(PAGE_MESSAGE_HANDLER) + ";";
  std::string deliver =
      std::string(PAGE_DELIVER_FUNCTION.substr(PAGE_DELIVER_FUNCTION.find('.') + 1));
  EXPECT_NE(text.find(handler), std::string_view::npos);
  EXPECT_NE(text.find("globalThis." + deliver + " = dispatch"), std::string_view::npos);
}

TEST(AssetTable, MimeByExtension) {
  EXPECT_EQ(mime_for_path("a.html"), "text/html; charset=utf-8");
  EXPECT_EQ(mime_for_path("i18n/pt-BR.json"), "application/json; charset=utf-8");
  EXPECT_EQ(mime_for_path("x.woff2"), "font/woff2");
  EXPECT_EQ(mime_for_path("x.png"), "application/octet-stream");
}

TEST(AssetRequest, PathRules) {
  struct Case {
    std::string rest;
    int status;
    std::string_view served;  // expected table path when found
  };
  const Case cases[] = {
      {"", 200, "index.html"},
      {"/", 200, "index.html"},
      {"/?win=panel", 200, "index.html"},
      {"/index.html?win=settings&x=1", 200, "index.html"},
      {"#top", 200, "index.html"},
      {"///src/core/bridge.js", 200, "src/core/bridge.js"},
      {"/src/core/bridge.js", 200, "src/core/bridge.js"},
      {"/src/core/bridge.js#x", 200, "src/core/bridge.js"},
      {"/src/core/bridge.js?v=2", 200, "src/core/bridge.js"},
      {"/src/core/bridge.js?a#b?c", 200, "src/core/bridge.js"},
      {"/src//core/bridge.js", 404, ""},
      {"/SRC/core/bridge.js", 404, ""},
      {"/src/core/bridge.js/", 404, ""},
      {"/src/core/", 404, ""},
      {"/missing.js", 404, ""},
      {"/%73rc/core/bridge.js", 404, ""},
  };
  for (const Case& c : cases) {
    AssetResponse r = answer_asset_request(origin_plus(c.rest));
    EXPECT_EQ(r.status, c.status) << c.rest;
    if (c.status == 200) {
      const Asset* a = find_asset(c.served);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(r.reason, "OK");
      EXPECT_EQ(r.mime, a->mime);
      EXPECT_EQ(r.body.data(), a->data.data()) << c.rest;
      EXPECT_EQ(r.body.size(), a->data.size());
    } else {
      EXPECT_EQ(r.reason, "Not Found");
      EXPECT_EQ(r.mime, "text/plain");
      EXPECT_TRUE(r.body.empty());
    }
  }
}

TEST(AssetRequest, OtherOriginsAreNotServed) {
  for (const char* uri : {"app://brindlewick.evil/index.html", "app://other/index.html",
                          "https://brindlewick/index.html", "app://brindlewick:8080/index.html",
                          "app://x@brindlewick/index.html", "app:brindlewick/index.html", ""}) {
    EXPECT_EQ(answer_asset_request(uri).status, 404) << uri;
    EXPECT_FALSE(asset_path_for_uri(uri).has_value()) << uri;
  }
}

TEST(AssetRequest, HeadersExactly) {
  const std::string csp =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'; "
      "media-src 'self' blob: data:";
  EXPECT_EQ(answer_asset_request(origin_plus("/src/main.js")).headers,
            "Content-Type: text/javascript; charset=utf-8\r\nCache-Control: no-cache\r\n"
            "Content-Security-Policy: " +
                csp);
  EXPECT_EQ(
      answer_asset_request(origin_plus("/nope")).headers,
      "Content-Type: text/plain\r\nCache-Control: no-cache\r\nContent-Security-Policy: " + csp);
}

TEST(NavigationGuard, ExactOriginOnly) {
  EXPECT_TRUE(is_navigation_allowed("app://brindlewick"));
  EXPECT_TRUE(is_navigation_allowed("app://brindlewick/"));
  EXPECT_TRUE(is_navigation_allowed("app://brindlewick/index.html?win=settings"));
  EXPECT_TRUE(is_navigation_allowed("app://brindlewick?win=panel"));
  EXPECT_TRUE(is_navigation_allowed("app://brindlewick#x"));
  EXPECT_TRUE(is_navigation_allowed("APP://Brindlewick/index.html"));
  for (const char* uri :
       {"app://brindlewick.evil/", "app://brindlewick.evil", "app://brindlewickx/",
        "app://brindlewick:1/", "app://user@brindlewick/", "app://evil.example/?app://brindlewick/",
        "https://example.com/", "http://brindlewick/", "about:blank", "javascript:alert(1)",
        "app:/brindlewick/", "app:", "", "app://"}) {
    EXPECT_FALSE(is_navigation_allowed(uri)) << uri;
  }
}

TEST(NavigationGuard, OriginComparisonIsNotAPrefixTest) {
  EXPECT_TRUE(uri_has_origin("https://host.example/a", "https://host.example"));
  EXPECT_TRUE(uri_has_origin("https://host.example", "https://host.example"));
  EXPECT_FALSE(uri_has_origin("https://host.example.evil/a", "https://host.example"));
  EXPECT_FALSE(uri_has_origin("https://host.example:444/", "https://host.example"));
  EXPECT_FALSE(uri_has_origin("http://host.example/", "https://host.example"));
  EXPECT_TRUE(uri_has_origin("https://host.example:444/", "https://host.example:444"));
  EXPECT_FALSE(uri_has_origin("https://host.example/", "https://host.example/"));  // not an origin
}

}  // namespace
}  // namespace bw
