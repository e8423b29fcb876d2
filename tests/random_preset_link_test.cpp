#include <gtest/gtest.h>

#include "random/clipboard_offer.h"
#include "random/preset_link.h"
#include "random/saved_presets.h"
#include "settings/app_settings.h"
#include "settings/defaults.h"

namespace bw::random_preset_link_test {
namespace {

using Keys = std::vector<std::string>;

constexpr const char* ID = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";

RandomPreset sample() {
  RandomPreset p;
  p.id = ID;
  p.name = "Night / Day";
  p.variants = {"tv", "portal.vortex", "scan.dotBlocks"};
  p.follow_cursor_variants = {"portal.vortex"};
  p.sounds = {{"tv", "zap"}};
  p.speed_steps = {{"tv", 3}};
  p.haptics_steps = {{"portal.vortex", 0}};
  p.weights = {{"scan.dotBlocks", 9}};
  return p;
}

// A link whose JSON text is given as is.
std::string link_of_json(const std::string& json) {
  return std::string(PRESET_LINK_PREFIX) + base64url_encode(json);
}

std::string wire(const std::string& extra, const std::string& id = ID,
                 const std::string& variants = R"(["tv","mower"])") {
  return R"({"id":")" + id + R"(","n":"Name","v":)" + variants + extra + "}";
}

TEST(PresetLink, Base64Url) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {{"", ""},        {"f", "Zg"},         {"fo", "Zm8"},
                        {"foo", "Zm9v"}, {"\xFB\xFF", "-_8"}, {"foob", "Zm9vYg"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64url_encode(c.bytes), c.text);
    EXPECT_EQ(base64url_decode(c.text), c.bytes);
  }
  // "Zh" and "Zm9" leave stray bits set in their last character; "Z" is no whole byte.
  for (const char* bad : {"Zh", "Zm9", "Z", "Zg==", "Zm+v", "Zm/v", "Zm v", "Zm9vY"}) {
    EXPECT_EQ(base64url_decode(bad), std::nullopt) << bad;
  }
}

TEST(PresetLink, RoundTripKeepsThePreset) {
  const RandomPreset p = sample();
  const std::string link = encode_preset_link(p);
  ASSERT_EQ(link.rfind(PRESET_LINK_PREFIX, 0), 0u);
  auto json = base64url_decode(link.substr(PRESET_LINK_PREFIX.size()));
  ASSERT_TRUE(json);
  EXPECT_EQ(*json, R"({"f":["portal.vortex"],"hp":{"portal.vortex":0},"id":")" + std::string(ID) +
                       R"(","n":"Night \/ Day","s":{"tv":"zap"},"sp":{"tv":3},)"
                       R"("v":["tv","portal.vortex","scan.dotBlocks"],"w":{"scan.dotBlocks":9}})");
  EXPECT_EQ(read_preset_link(link), p);

  // Empty maps and lists are left out; lower-case ids travel upper-cased.
  RandomPreset bare;
  bare.id = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  bare.name = "N";
  bare.variants = {"tv", "mower"};
  json = base64url_decode(encode_preset_link(bare).substr(PRESET_LINK_PREFIX.size()));
  EXPECT_EQ(*json, R"({"id":")" + std::string(ID) + R"(","n":"N","v":["tv","mower"]})");
}

TEST(PresetLink, FindingTheLinkInText) {
  const std::string link = encode_preset_link(sample());
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"look at this: " + link + " nice", true},
      {link + "==", true},
      {link + ".", true},
      {"\n" + link + "\n", true},
      {std::string(PRESET_LINK_PREFIX) + " " + link, false},  // the first, empty, is the only try
      {std::string(PRESET_LINK_PREFIX) + "!!!" + link, false},
      {"BRINDLEWICK-PRESET://v1/" + link.substr(PRESET_LINK_PREFIX.size()), false},
      {std::string(PRESET_LINK_PREFIX), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read_preset_link(c.text).has_value(), c.found) << c.text;

  // Only the first 4096 UTF-16 units of the clipboard count.
  const std::string room(4096 - link.size(), 'x');
  EXPECT_TRUE(read_preset_link(clipboard_text_window(room + link)));
  EXPECT_FALSE(read_preset_link(clipboard_text_window("x" + room + link)));
  EXPECT_FALSE(read_preset_link(clipboard_text_window(std::string("a\0", 2) + link)));

  // The token length limit.
  const std::string long_token = std::string(PRESET_LINK_PREFIX) + std::string(32769, 'A');
  EXPECT_FALSE(read_preset_link(long_token));
}

TEST(PresetLink, ReaderChecksAndLimits) {
  struct Case {
    const char* what;
    std::string json;
    bool ok;
  };
  const Case cases[] = {
      {"minimal", wire(""), true},
      {"lower-case id", wire("", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), true},
      {"id with spaces", wire("", "  " + std::string(ID) + " "), true},
      {"id of 35", wire("", std::string(ID).substr(1)), false},
      {"dash misplaced", wire("", "0A1B2C3-D4E5F-4A6B-8C7D-9E0F1A2B3C4D"), false},
      {"not hex", wire("", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G"), false},
      {"one variant", wire("", ID, R"(["tv"])"), false},
      {"unknown texts count", wire("", ID, R"(["tv","future.one"])"), true},
      {"duplicates do not", wire("", ID, R"(["tv","tv"])"), false},
      {"name of spaces", R"({"id":")" + std::string(ID) + R"(","n":"   ","v":["tv","mower"]})",
       false},
      {"missing name", R"({"id":")" + std::string(ID) + R"(","v":["tv","mower"]})", false},
      {"missing variants", R"({"id":")" + std::string(ID) + R"(","n":"N"})", false},
      {"key twice", wire(R"(,"n":"Again")"), false},
      {"unknown key", wire(R"(,"zz":[1,{}])"), true},
      {"wrong type", wire(R"(,"w":{"tv":1.0})"), false},
      {"wrong type in list", wire(R"(,"f":["tv",3])"), false},
      {"not an object", R"(["tv","mower"])", false},
      {"trailing text", wire("") + " x", false},
      {"white space around", " \t\r\n" + wire("") + "\n", true},
      {"invalid UTF-8",
       R"({"id":")" + std::string(ID) + "\",\"n\":\"\xC3\",\"v\":[\"tv\",\"mower\"]}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_preset_link(link_of_json(c.json)).has_value(), c.ok) << c.what;
  }
  EXPECT_EQ(read_preset_link(link_of_json(wire("", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")))->id,
            ID);
}

TEST(PresetLink, ValuesAreBroughtIntoRange) {
  std::string many = "[";
  for (int i = 0; i < 250; ++i)
    many += (i ? "," : "") + std::string("\"x") + std::to_string(i) + "\"";
  many += "]";
  auto p = read_preset_link(link_of_json(
      wire(R"(,"w":{"tv":4,"mower":0,"made":100},"sp":{"tv":35,"mower":-2},"hp":{"tv":35},)"
           R"("s":{"tv":" zap "})",
           ID, many)));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->variants.size(), 200u);
  EXPECT_EQ(p->weights, (std::map<std::string, uint16_t>{}));  // no such variants kept
  p = read_preset_link(link_of_json(
      wire(R"(,"w":{"tv":4,"mower":0,"bloom.eye":9},"sp":{"tv":35,"mower":-2},"hp":{"tv":35},)"
           R"("s":{"tv":" zap "})")));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->weights, (std::map<std::string, uint16_t>{{"mower", 1}}));
  EXPECT_EQ(p->speed_steps, (std::map<std::string, uint8_t>{{"tv", 20}}));
  EXPECT_EQ(p->haptics_steps, (std::map<std::string, uint8_t>{{"tv", 20}}));
  EXPECT_EQ(p->sounds, (std::map<std::string, std::string>{{"tv", "zap"}}));
  p = read_preset_link(link_of_json(wire(R"(,"w":{"tv":100}})")));
  ASSERT_FALSE(p) << "a stray brace is trailing text";
  p = read_preset_link(link_of_json(wire(R"(,"w":{"tv":100})")));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->weights.at("tv"), 40);

  // Names keep what a stored name may hold, so a preset's own link reads back unchanged.
  RandomPreset named = sample();
  named.name = std::string(80, 'n');
  EXPECT_EQ(read_preset_link(encode_preset_link(named))->name, named.name);
  named.name = std::string(100, 'n');
  EXPECT_EQ(read_preset_link(encode_preset_link(named))->name, std::string(80, 'n'));
}

class FakeClipboard : public PresetClipboard {
 public:
  uint64_t sequence() override { return seq; }
  std::optional<std::string> read_text() override {
    ++reads;
    return text;
  }
  bool write_text(const std::string& t) override {
    text = t;
    ++seq;
    return true;
  }
  void copy_from_elsewhere(std::optional<std::string> t) {
    text = std::move(t);
    ++seq;
  }

  uint64_t seq = 1;
  std::optional<std::string> text;
  int reads = 0;
};

class Offers : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = default_settings();
    settings.random_presets.clear();
    settings.active_random_preset_id.reset();
    settings.random_variants = {"tv", "mower"};
  }
  nlohmann::json offer() { return clipboard_offer_json(current_clipboard_offer(settings, watch)); }

  AppSettings settings;
  ClipboardWatch watch;
  FakeClipboard clipboard;
};

TEST_F(Offers, TheClipboardIsReadOnlyWhenItChanged) {
  clipboard.copy_from_elsewhere("hello " + encode_preset_link(sample()));
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_EQ(clipboard.reads, 1);
  EXPECT_EQ(offer(), (nlohmann::json{{"action", "import_new"},
                                     {"existing_name", nullptr},
                                     {"id", ID},
                                     {"name", "Night / Day"}}));
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_EQ(clipboard.reads, 1);
  check_clipboard_for_preset(watch, clipboard, true);
  EXPECT_EQ(clipboard.reads, 2);

  // Anything else copied withdraws the offer; so does a clipboard without text.
  clipboard.copy_from_elsewhere("plain words");
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_TRUE(offer().is_null());
  clipboard.copy_from_elsewhere(encode_preset_link(sample()));
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_FALSE(offer().is_null());
  clipboard.copy_from_elsewhere(std::nullopt);
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_TRUE(offer().is_null());
}

TEST_F(Offers, OwnPresetsOfferNothingUnlessTheLinkChangesThem) {
  auto id = save_new_random_preset(settings,
                                   "Mine with a name longer than sixty-four characters ok", false);
  ASSERT_TRUE(id);
  ASSERT_TRUE(copy_preset_link(&settings.random_presets[0], watch, clipboard));
  EXPECT_TRUE(watch.pending_clipboard_preset);
  EXPECT_TRUE(offer().is_null());

  // Reopening the editor does not read the unchanged clipboard again, and offers nothing.
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_TRUE(offer().is_null());

  // The same preset renamed elsewhere: an update of the stored one.
  RandomPreset renamed = settings.random_presets[0];
  renamed.name = "Renamed";
  clipboard.copy_from_elsewhere(encode_preset_link(renamed));
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_EQ(offer()["action"], "update_existing");
  EXPECT_EQ(offer()["existing_name"], settings.random_presets[0].name);

  // A stored id in lower case is still the same preset.
  std::string lower = *id;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  settings.random_presets[0].id = lower;
  settings.active_random_preset_id = lower;
  EXPECT_EQ(offer()["action"], "update_existing");
  ASSERT_TRUE(import_clipboard_offer(settings, watch, false));
  ASSERT_EQ(settings.random_presets.size(), 1u);
  EXPECT_EQ(settings.random_presets[0].name, "Renamed");
  EXPECT_EQ(settings.random_presets[0].id, lower);
  EXPECT_EQ(settings.active_random_preset_id, lower);
  EXPECT_TRUE(offer().is_null());
}

TEST_F(Offers, DismissImportAndSaveAsNew) {
  const std::string link = encode_preset_link(sample());
  clipboard.copy_from_elsewhere(link);
  check_clipboard_for_preset(watch, clipboard, false);
  ASSERT_TRUE(dismiss_clipboard_offer(settings, watch));
  EXPECT_TRUE(offer().is_null());
  EXPECT_FALSE(dismiss_clipboard_offer(settings, watch));
  EXPECT_FALSE(import_clipboard_offer(settings, watch, false));

  // Copied again from elsewhere: still dismissed. Another preset's link is offered.
  clipboard.copy_from_elsewhere(link);
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_TRUE(offer().is_null());
  RandomPreset other = sample();
  other.id = "11111111-2222-4333-8444-555555555555";
  clipboard.copy_from_elsewhere(encode_preset_link(other));
  check_clipboard_for_preset(watch, clipboard, false);
  ASSERT_FALSE(offer().is_null());

  ASSERT_TRUE(import_clipboard_offer(settings, watch, false));
  ASSERT_EQ(settings.random_presets.size(), 1u);
  EXPECT_EQ(settings.random_presets[0], *watch.pending_clipboard_preset);
  EXPECT_EQ(settings.active_random_preset_id, other.id);
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "portal.vortex", "scan.dotBlocks"}));
  EXPECT_TRUE(offer().is_null());

  // Save as new: a second preset, same content, new id, active; the offer is gone.
  RandomPreset changed = other;
  changed.name = "Changed";
  clipboard.copy_from_elsewhere(encode_preset_link(changed));
  check_clipboard_for_preset(watch, clipboard, false);
  ASSERT_TRUE(import_clipboard_offer(settings, watch, true));
  ASSERT_EQ(settings.random_presets.size(), 2u);
  EXPECT_NE(settings.random_presets[1].id, other.id);
  EXPECT_EQ(settings.random_presets[1].name, "Changed");
  EXPECT_EQ(settings.active_random_preset_id, settings.random_presets[1].id);
  EXPECT_TRUE(offer().is_null());
}

TEST_F(Offers, UpdatingAPresetThatIsNotActiveLeavesTheSelection) {
  RandomPreset stored = sample();
  settings.random_presets = {stored};
  RandomPreset changed = stored;
  changed.variants = {"tv", "mower", "bloom.thornvine"};
  clipboard.copy_from_elsewhere(encode_preset_link(changed));
  check_clipboard_for_preset(watch, clipboard, false);
  ASSERT_TRUE(import_clipboard_offer(settings, watch, false));
  EXPECT_EQ(settings.random_presets[0].variants, (Keys{"tv", "mower", "bloom.thornvine"}));
  EXPECT_EQ(settings.random_variants, (Keys{"tv", "mower"}));
  EXPECT_FALSE(settings.active_random_preset_id);
}

TEST_F(Offers, AFullListStoresNothingButTheCommandIsTaken) {
  for (int i = 0; i < 64; ++i) {
    RandomPreset p = sample();
    p.id = "X" + std::to_string(i);
    settings.random_presets.push_back(p);
  }
  clipboard.copy_from_elsewhere(encode_preset_link(sample()));
  check_clipboard_for_preset(watch, clipboard, false);
  EXPECT_TRUE(import_clipboard_offer(settings, watch, false));
  EXPECT_EQ(settings.random_presets.size(), 64u);
  EXPECT_TRUE(import_clipboard_offer(settings, watch, true));
  EXPECT_EQ(settings.random_presets.size(), 64u);
  EXPECT_TRUE(offer().is_null()) << "save as new dismissed the link";
}

TEST_F(Offers, RandomStateJsonFillsTheSessionFields) {
  clipboard.copy_from_elsewhere(encode_preset_link(sample()));
  check_clipboard_for_preset(watch, clipboard, false);
  const nlohmann::json j = random_state_json(settings, watch, true, true);
  EXPECT_EQ(j["has_changes"], true);
  EXPECT_EQ(j["baseline"], true);
  EXPECT_EQ(j["clipboard_offer"]["action"], "import_new");
  EXPECT_EQ(j["variant_count"], 2);
  const nlohmann::json none = random_state_json(settings, ClipboardWatch{}, false, false);
  EXPECT_TRUE(none["clipboard_offer"].is_null());
  EXPECT_EQ(none["baseline"], false);
}

}  // namespace
}  // namespace bw::random_preset_link_test
