// The argument readers by kind, and the argument error texts as the page receives them.
#include "commands/argument_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json_reader.h"

namespace voxantra {
namespace {

// A text that is not JSON is reported as a failure and a default value is returned, because a
// helper that returns a value cannot use ASSERT to stop, and value() needs a result that
// succeeded.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(v).value() : json::Value();
}

// nullopt becomes a null pointer, the absent key, while the text "null" becomes a pointer to a
// JSON null; the two give Text different errors. The fixed names "cmd" and "key" show up in the
// expected texts, which is why one reads "missing required key key".
Result<ArgValue, std::string> read(ArgKind kind, std::optional<std::string_view> json_text) {
  json::Value v;
  if (json_text) v = parse(*json_text);
  return read_value(kind, "cmd", "key", json_text ? &v : nullptr);
}

struct Accepted {
  ArgKind kind;
  std::optional<std::string_view> json;  // nullopt: the key is absent
  // The type held counts in the comparison as well as the value: an OptText row needs
  // std::optional<std::string>, since a plain std::string would be another alternative of the
  // variant and never equal.
  ArgValue expected;
};

TEST(ArgumentReaders, AcceptedValuesReadAsTheirKind) {
  const float inf = std::numeric_limits<float>::infinity();
  // 1e40 lies beyond the largest float, about 3.4e38, and reads as infinity instead of failing.
  // 16777217 is 2^24 + 1, where neighbouring floats are 2 apart; it lies halfway and goes to the
  // even one, 16777216. The record rows show both accepted forms: an array gives the fields by
  // position, an object by key in any order, and the unknown key "extra" in the UpdateInfo object
  // is passed over.
  const Accepted cases[] = {
      {ArgKind::Text, R"("hi")", std::string("hi")},
      {ArgKind::Text, R"("")", std::string()},
      {ArgKind::OptText, R"("hi")", std::optional<std::string>("hi")},
      {ArgKind::OptText, "null", std::optional<std::string>()},
      {ArgKind::OptText, std::nullopt, std::optional<std::string>()},
      {ArgKind::F32, "1", 1.0f},
      {ArgKind::F32, "0.05", 0.05f},
      {ArgKind::F32, "-3", -3.0f},
      {ArgKind::F32, "1e40", inf},
      {ArgKind::F32, "-1e40", -inf},
      {ArgKind::F32, "18446744073709551615", 18446744073709551615.0f},
      {ArgKind::F32, "16777217", 16777216.0f},  // the nearest float
      {ArgKind::Bool, "true", true},
      {ArgKind::Bool, "false", false},
      {ArgKind::U64, "2", std::uint64_t{2}},
      {ArgKind::U64, "0", std::uint64_t{0}},
      {ArgKind::U64, "18446744073709551615", std::uint64_t{18446744073709551615ull}},
      {ArgKind::OptU32, "4294967295", std::optional<std::uint32_t>(4294967295u)},
      {ArgKind::OptU32, "null", std::optional<std::uint32_t>()},
      {ArgKind::OptU32, std::nullopt, std::optional<std::uint32_t>()},
      {ArgKind::F32List, "[]", std::vector<float>{}},
      {ArgKind::F32List, "[1, -2.5, 1e40]", std::vector<float>{1.0f, -2.5f, inf}},
      {ArgKind::PresetList, "[]", PresetList{}},
      {ArgKind::PresetList, R"([["Warm", [1, 2]], ["Flat", []]])", PresetList{{"Warm", {1.0f, 2.0f}}, {"Flat", {}}}},
      {ArgKind::AppSettingsRecord, R"({"target_language": "en", "volume": 0.5, "auto_play_audio": false})",
       AppSettings{"en", 0.5f, false}},
      {ArgKind::AppSettingsRecord, R"(["en", 1, true])", AppSettings{"en", 1.0f, true}},
      {ArgKind::UpdateInfoRecord, R"(["1.2", "notes", "https://u", "ab", "2026-01-01"])",
       UpdateInfo{"1.2", "notes", "https://u", "ab", "2026-01-01"}},
      {ArgKind::UpdateInfoRecord,
       R"({"pubDate": "d", "sha256": "s", "url": "u", "notes": "n", "version": "v", "extra": 1})",
       UpdateInfo{"v", "n", "u", "s", "d"}},
  };
  for (const auto& c : cases) {
    auto r = read(c.kind, c.json);
    // Stops at the first row that is refused, since value() below needs a success; error() is
    // evaluated only when the check fails.
    ASSERT_TRUE(r.ok()) << (c.json ? *c.json : "absent") << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << (c.json ? *c.json : "absent");
  }
}

struct Refused {
  ArgKind kind;
  std::optional<std::string_view> json;
  // The bare reason from read_value; the "invalid args" wrapping is added by read_arguments and so
  // does not appear in these rows.
  std::string_view reason;
};

TEST(ArgumentReaders, RefusedValuesGiveTheReadersReason) {
  // A u64 is judged by how the number is written, so 2.0 and 2e0 are refused though their value is
  // whole. 4294967296 is one above the largest u32. An error inside a list or a preset comes out
  // unchanged, with no index: [["name", [true]]] gives the f32 reader's own text. A repeated field
  // inside a record is an error, unlike a repeated argument key, where the last one wins.
  const Refused cases[] = {
      {ArgKind::Text, std::nullopt, "command cmd missing required key key"},
      {ArgKind::Text, "null", "invalid type: null, expected a string"},
      {ArgKind::Text, "5", "invalid type: integer, expected a string"},
      {ArgKind::OptText, "5", "invalid type: integer, expected a string"},
      {ArgKind::OptText, "false", "invalid type: boolean, expected a string"},
      {ArgKind::F32, R"("0.5")", "invalid type: string, expected f32"},
      {ArgKind::F32, "true", "invalid type: boolean, expected f32"},
      {ArgKind::F32, "null", "invalid type: null, expected f32"},
      {ArgKind::F32, std::nullopt, "command cmd missing required key key"},
      {ArgKind::Bool, "1", "invalid type: integer, expected a boolean"},
      {ArgKind::Bool, "0", "invalid type: integer, expected a boolean"},
      {ArgKind::Bool, R"("true")", "invalid type: string, expected a boolean"},
      {ArgKind::U64, "2.0", "invalid type: floating point, expected u64"},
      {ArgKind::U64, "2e0", "invalid type: floating point, expected u64"},
      {ArgKind::U64, "-1", "invalid value: integer `-1`, expected u64"},
      {ArgKind::U64, R"("2")", "invalid type: string, expected u64"},
      {ArgKind::OptU32, "-1", "invalid value: integer `-1`, expected u32"},
      {ArgKind::OptU32, "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {ArgKind::OptU32, "1.5", "invalid type: floating point, expected u32"},
      {ArgKind::OptU32, R"("7")", "invalid type: string, expected u32"},
      {ArgKind::F32List, "{}", "invalid type: map, expected a sequence"},
      {ArgKind::F32List, "[1, \"2\"]", "invalid type: string, expected f32"},
      {ArgKind::F32List, "[null]", "invalid type: null, expected f32"},
      {ArgKind::PresetList, R"([["name", [0], 1]])", "invalid length 3, expected a tuple of size 2"},
      {ArgKind::PresetList, R"([["name"]])", "invalid length 1, expected a tuple of size 2"},
      {ArgKind::PresetList, R"([[1, [0]]])", "invalid type: integer, expected a string"},
      {ArgKind::PresetList, R"([["name", [true]]])", "invalid type: boolean, expected f32"},
      {ArgKind::PresetList, R"(["name"])", "invalid type: string, expected a tuple of size 2"},
      {ArgKind::AppSettingsRecord, R"({"target_language": "en", "volume": 1})", "missing field `auto_play_audio`"},
      {ArgKind::AppSettingsRecord, R"({"target_language": "en", "volume": 1, "volume": 1, "auto_play_audio": true})",
       "duplicate field `volume`"},
      {ArgKind::AppSettingsRecord, R"(["en", 1, true, 4])",
       "invalid length 4, expected struct AppSettings with 3 elements"},
      {ArgKind::UpdateInfoRecord, R"("1.2")", "invalid type: string, expected struct UpdateInfo"},
      {ArgKind::UpdateInfoRecord, "7", "invalid type: integer, expected struct UpdateInfo"},
      {ArgKind::AppConfigRecord, "true", "invalid type: boolean, expected struct AppConfig"},
  };
  for (const auto& c : cases) {
    auto r = read(c.kind, c.json);
    ASSERT_FALSE(r.ok()) << (c.json ? *c.json : "absent");
    EXPECT_EQ(r.error(), c.reason) << (c.json ? *c.json : "absent");
  }
}

// Looks the command up in the real table, so these tests depend on the argument order and kinds
// declared there. The arguments are parsed even when bytes is set; the flag alone makes
// read_arguments refuse keyed arguments.
Result<std::vector<ArgValue>, std::string> read_for(std::string_view command, std::string_view args,
                                                    bool bytes = false) {
  const CommandSpec* spec = find_command(command);
  EXPECT_NE(spec, nullptr) << command;
  return read_arguments(*spec, Invocation{std::string(command), parse(args), bytes});
}

struct CommandCase {
  std::string_view command;
  std::string_view args;
  bool bytes;
  // The whole text, with key and command name, as the caller of read_arguments receives it.
  std::string_view error;  // empty: read successfully
};

TEST(ArgumentReaders, TheFirstFailingKeyInReadingOrderDecides) {
  // In {"gainDb": "loud", "band": -1} both values are bad, yet the error names band, because
  // eq_set_gain declares it before gainDb, whatever the order in the JSON. An array or null as
  // arguments has no keys, so diag_log reports msg as missing. With a bytes payload msg is refused
  // although the JSON holds it, since that check comes before the lookup. start_translation
  // succeeds with sourceLang null and appPid left out, but an appPid of -5 is still read and
  // refused.
  const CommandCase cases[] = {
      {"set_volume", R"({"volume": "0.5"})", false,
       "invalid args `volume` for command `set_volume`: invalid type: string, expected f32"},
      {"set_volume", R"({"volume": 1})", false, ""},
      {"eq_get_gain", R"({"band": 2.0})", false,
       "invalid args `band` for command `eq_get_gain`: invalid type: floating point, expected u64"},
      {"eq_get_gain", R"({"band": 2})", false, ""},
      {"eq_set_gain", "{}", false,
       "invalid args `band` for command `eq_set_gain`: command eq_set_gain missing required key band"},
      {"eq_set_gain", R"({"gainDb": "loud", "band": -1})", false,
       "invalid args `band` for command `eq_set_gain`: invalid value: integer `-1`, expected u64"},
      {"save_tts_as", R"({"dest": "/tmp/a.wav"})", false,
       "invalid args `voice` for command `save_tts_as`: command save_tts_as missing required key voice"},
      {"diag_log", R"({"msg": "x", "other": 1})", false, ""},
      {"diag_log", "{}", false, "invalid args `msg` for command `diag_log`: command diag_log missing required key msg"},
      {"diag_log", R"(["x"])", false,
       "invalid args `msg` for command `diag_log`: command diag_log missing required key msg"},
      {"diag_log", "null", false,
       "invalid args `msg` for command `diag_log`: command diag_log missing required key msg"},
      {"diag_log", R"({"msg": "x"})", true,
       "invalid args `msg` for command `diag_log`: command diag_log expected a value for key msg but the IPC call "
       "used a bytes payload"},
      {"start_translation", R"({"targetLang": "en", "serverUrl": "u", "apiKey": "k", "platform": "p",
         "sourceLang": null})",
       false, ""},
      {"start_translation", R"({"targetLang": "en", "serverUrl": "u", "apiKey": "k"})", false,
       "invalid args `platform` for command `start_translation`: command start_translation missing required key "
       "platform"},
      {"start_translation", R"({"targetLang": "en", "serverUrl": "u", "apiKey": "k", "platform": "p",
         "appPid": -5})",
       false, "invalid args `appPid` for command `start_translation`: invalid value: integer `-5`, expected u32"},
      {"eq_save_settings", R"({"gains": [], "enabled": true, "presetCustom": []})", false, ""},
      {"eq_save_settings", R"({"gains": [], "enabled": true, "presetCustom": [["name", [0], 1]]})", false,
       "invalid args `presetCustom` for command `eq_save_settings`: invalid length 3, expected a tuple of size 2"},
      {"download_update", R"({"info": "1.2"})", false,
       "invalid args `info` for command `download_update`: invalid type: string, expected struct UpdateInfo"},
      {"tts_play", R"({"text": "t", "language": "en", "voice": "v"})", false,
       "invalid args `apiKey` for command `tts_play`: command tts_play missing required key apiKey"},
      // Commands without keys accept anything, a bytes payload included.
      {"get_mic_devices", "42", true, ""},
      {"load_config", "[1, 2]", false, ""},
      // Only the last of a repeated key counts.
      {"diag_log", R"({"msg": 1, "msg": "x"})", false, ""},
  };
  for (const auto& c : cases) {
    auto r = read_for(c.command, c.args, c.bytes);
    // Success is all that is checked here; the values themselves are compared in the next test.
    if (c.error.empty()) {
      EXPECT_TRUE(r.ok()) << c.command << " " << c.args << ": " << (r.ok() ? "" : r.error());
    } else {
      ASSERT_FALSE(r.ok()) << c.command << " " << c.args;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(ArgumentReaders, ValuesLineUpWithTheDeclaredOrder) {
  // The JSON names gainDb first, while the result follows the declaration: index 0 is the empty
  // slot of the state argument, then band, then gainDb. Without that empty slot band would move to
  // index 0.
  auto r = read_for("eq_set_gain", R"({"gainDb": -3.5, "band": 4})");
  ASSERT_TRUE(r.ok());
  // Checked with ASSERT because the indexing below would run past the end of a shorter vector.
  ASSERT_EQ(r.value().size(), 3u);  // (state), band, gainDb
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value()[0]));
  EXPECT_EQ(std::get<std::uint64_t>(r.value()[1]), 4u);
  // -3.5 has an exact binary form, so plain equality holds without a tolerance.
  EXPECT_EQ(std::get<float>(r.value()[2]), -3.5f);
}

}  // namespace
}  // namespace voxantra
