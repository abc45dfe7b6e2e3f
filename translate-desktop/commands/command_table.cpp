/*
 * Describes the commands as one compile-time table: name, run mode, arguments, result, whether the
 * body may fail, and where that body is. A caller turns a name into its entry with find_command(),
 * and the entry then says whether to call a function directly or to go through a service. The
 * order of an entry's arguments matters, because CommandCall pairs them with the values read by
 * position. Static asserts check the table, so a bad entry stops the build instead of failing at
 * run time. All the data is constant, so lookups need no set-up and no lock.
 */
#include "commands/command_table.h"

#include "commands/command_bodies.h"

namespace voxantra {
namespace {

// Spelling aids for the table below.
constexpr ArgSpec kState{"", ArgKind::State};
// The state and the application handle are reached through CommandCall::state() and app(), not
// looked up by key, so these two need no key of their own.
constexpr ArgSpec kApp{"", ArgKind::App};
// These helpers are constexpr so that the whole table can be checked by static_assert. A key is
// held as a view, not a copy, so it must be a string literal or something else that lives as long
// as the program.
constexpr ArgSpec text(std::string_view key) { return {key, ArgKind::Text}; }
constexpr ArgSpec opt_text(std::string_view key) { return {key, ArgKind::OptText}; }
constexpr ArgSpec f32(std::string_view key) { return {key, ArgKind::F32}; }
constexpr ArgSpec flag(std::string_view key) { return {key, ArgKind::Bool}; }
constexpr ArgSpec u64(std::string_view key) { return {key, ArgKind::U64}; }
constexpr ArgSpec opt_u32(std::string_view key) { return {key, ArgKind::OptU32}; }
constexpr ArgSpec f32_list(std::string_view key) { return {key, ArgKind::F32List}; }
constexpr ArgSpec preset_list(std::string_view key) { return {key, ArgKind::PresetList}; }
// Takes the kind as well, since a record may be an AppConfig, an AppSettings or an UpdateInfo, and
// each is read into its own type.
constexpr ArgSpec record(std::string_view key, ArgKind kind) { return {key, kind}; }

// The mode settles which entry point of a service runs the command: a call goes to
// CommandService::call() on the calling thread, a task to the coroutine run(), which may wait.
constexpr Mode kCall = Mode::Call;
constexpr Mode kTask = Mode::Task;
// Says whether the body can answer with an error; describe() shows it as a trailing " | error".
constexpr BodyFails kNoFail = BodyFails::No;
constexpr BodyFails kMayFail = BodyFails::Yes;

// An entry names its body in exactly one way. Here the function is set and the service stays None;
// via() does the reverse. every_entry_has_a_body() relies on this pairing.
constexpr Body body(CallBody fn) { return {fn, Service::None}; }
// The only form a task may use, since a direct body is a plain function that cannot be awaited.
constexpr Body via(Service service) { return {nullptr, service}; }

using R = ResultKind;
using S = Service;

// One command per entry, laid out by hand: the UI's tests read this table.
// clang-format off
constexpr std::array<CommandSpec, kCommandCount> kTable{{
    // Session engine.
    {"start_translation", kTask,
     {kApp, kState, text("targetLang"), opt_text("sourceLang"), opt_text("mode"), opt_text("voice"),
      text("serverUrl"), text("apiKey"), text("platform"), opt_text("deviceName"), opt_text("inputMode"),
      opt_u32("appPid"), opt_text("agentText"), opt_text("agentMode"), opt_text("lessonTopic"),
      opt_text("reviewWords"), opt_text("drillWords")},
     R::Nothing, kMayFail, via(S::Session)},
    {"stop_translation", kTask, {kApp, kState}, R::Nothing, kNoFail, via(S::Session)},
    {"send_text", kCall, {text("text"), kState}, R::Text, kMayFail, via(S::Session)},
    {"get_session_time", kCall, {kState}, R::Text, kNoFail, via(S::Session)},
    {"get_elapsed_seconds", kCall, {kState}, R::U64, kNoFail, via(S::Session)},
    {"was_user_stopped", kCall, {kState}, R::Bool, kNoFail, via(S::Session)},

    // Settings, state and window.
    {"load_config", kCall, {kState}, R::AppConfigRecord, kNoFail, body(bodies::load_config)},
    {"save_config", kCall, {kState, record("config", ArgKind::AppConfigRecord)}, R::Nothing, kNoFail,
     body(bodies::save_config)},
    {"get_settings", kCall, {kState}, R::AppSettingsRecord, kNoFail, body(bodies::get_settings)},
    {"set_settings", kCall, {kState, record("settings", ArgKind::AppSettingsRecord)}, R::Nothing, kNoFail,
     body(bodies::set_settings)},
    {"ui_heartbeat", kCall, {kState, text("uiState"), text("sessionTime")}, R::Nothing, kNoFail,
     via(S::SettingsAndWindow)},
    {"get_engine_state", kCall, {kState}, R::Text, kNoFail, body(bodies::get_engine_state)},
    {"set_fullscreen", kCall, {kApp, flag("fullscreen")}, R::Nothing, kMayFail, via(S::SettingsAndWindow)},
    {"set_auto_share_screen", kCall, {flag("enabled"), kState}, R::Bool, kNoFail, via(S::SettingsAndWindow)},
    {"set_exclude_own_window", kCall, {flag("enabled")}, R::Bool, kNoFail, via(S::SettingsAndWindow)},

    // Playback, equalizer and effects.
    {"set_volume", kCall, {kState, f32("volume")}, R::Nothing, kNoFail, via(S::Playback)},
    {"interrupt_speech", kCall, {kState}, R::Nothing, kNoFail, via(S::Playback)},
    {"clear_speech_interrupt", kCall, {kState}, R::Nothing, kNoFail, via(S::Playback)},
    {"set_audio_speed", kCall, {kState, f32("speed")}, R::Nothing, kNoFail, via(S::Playback)},
    {"set_stretch_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"set_stretch_semitones", kCall, {kState, f32("semitones")}, R::Nothing, kNoFail, via(S::Playback)},
    {"set_stretch_formant", kCall, {kState, f32("semitones")}, R::Nothing, kNoFail, via(S::Playback)},
    {"set_stretch_tonality", kCall, {kState, f32("tonality")}, R::Nothing, kNoFail, via(S::Playback)},
    {"eq_set_gain", kCall, {kState, u64("band"), f32("gainDb")}, R::Nothing, kNoFail, via(S::Playback)},
    {"eq_get_gain", kCall, {kState, u64("band")}, R::F32, kNoFail, via(S::Playback)},
    {"eq_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"eq_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"eq_get_all_gains", kCall, {kState}, R::F32List, kNoFail, via(S::Playback)},
    {"eq_set_all_gains", kCall, {kState, f32_list("gains")}, R::Nothing, kNoFail, via(S::Playback)},
    {"eq_reset", kCall, {kState}, R::Nothing, kNoFail, via(S::Playback)},
    {"denoiser_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"denoiser_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"denoiser_set_threshold", kCall, {kState, f32("thresholdDb")}, R::Nothing, kNoFail, via(S::Playback)},
    {"spectral_enhancer_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"spectral_enhancer_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"spectral_enhancer_set_amount", kCall, {kState, f32("amount")}, R::Nothing, kNoFail, via(S::Playback)},
    {"spectral_enhancer_amount", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"spectral_enhancer_set_frequency", kCall, {kState, f32("freq")}, R::Nothing, kNoFail, via(S::Playback)},
    {"spectral_enhancer_frequency", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"breath_controller_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"breath_controller_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"breath_controller_set_amount", kCall, {kState, f32("amount")}, R::Nothing, kNoFail, via(S::Playback)},
    {"breath_controller_amount", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"noise_gate_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"noise_gate_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"noise_gate_threshold", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"noise_gate_set_threshold", kCall, {kState, f32("thresholdDb")}, R::Nothing, kNoFail, via(S::Playback)},
    {"noise_gate_attack", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"noise_gate_set_attack", kCall, {kState, f32("attackMs")}, R::Nothing, kNoFail, via(S::Playback)},
    {"noise_gate_release", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"noise_gate_set_release", kCall, {kState, f32("releaseMs")}, R::Nothing, kNoFail, via(S::Playback)},
    {"compressor_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"compressor_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"compressor_threshold", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"compressor_set_threshold", kCall, {kState, f32("thresholdDb")}, R::Nothing, kNoFail, via(S::Playback)},
    {"compressor_ratio", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"compressor_set_ratio", kCall, {kState, f32("ratio")}, R::Nothing, kNoFail, via(S::Playback)},
    {"compressor_attack", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"compressor_set_attack", kCall, {kState, f32("attackMs")}, R::Nothing, kNoFail, via(S::Playback)},
    {"compressor_release", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"compressor_set_release", kCall, {kState, f32("releaseMs")}, R::Nothing, kNoFail, via(S::Playback)},
    {"exciter_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"exciter_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"exciter_amount", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"exciter_set_amount", kCall, {kState, f32("amount")}, R::Nothing, kNoFail, via(S::Playback)},
    {"limiter_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"limiter_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"limiter_threshold", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"limiter_set_threshold", kCall, {kState, f32("thresholdDb")}, R::Nothing, kNoFail, via(S::Playback)},
    {"limiter_release", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"limiter_set_release", kCall, {kState, f32("releaseMs")}, R::Nothing, kNoFail, via(S::Playback)},
    {"loudness_set_enabled", kCall, {kState, flag("enabled")}, R::Nothing, kNoFail, via(S::Playback)},
    {"loudness_is_enabled", kCall, {kState}, R::Bool, kNoFail, via(S::Playback)},
    {"loudness_target", kCall, {kState}, R::F32, kNoFail, via(S::Playback)},
    {"loudness_set_target", kCall, {kState, f32("lufs")}, R::Nothing, kNoFail, via(S::Playback)},

    // History and transcript files.
    {"get_history", kCall, {kState}, R::HistoryEntryList, kNoFail, via(S::History)},
    {"clear_history", kCall, {kState}, R::Nothing, kNoFail, via(S::History)},
    {"undo_clear_history", kCall, {kState}, R::Nothing, kMayFail, via(S::History)},
    {"save_translations", kCall, {kState, text("path")}, R::Nothing, kMayFail, via(S::History)},
    {"save_translations_raw", kCall, {text("path"), text("content")}, R::Nothing, kMayFail, via(S::History)},
    {"read_file_content", kCall, {text("path")}, R::Text, kMayFail, via(S::History)},
    {"get_save_path", kCall, {}, R::OptText, kNoFail, via(S::History)},
    {"set_save_path", kCall, {text("path")}, R::Nothing, kMayFail, via(S::History)},

    // Secure settings.
    {"get_secure_setting", kTask, {text("key")}, R::Text, kMayFail, via(S::SecureSettings)},
    {"set_secure_setting", kTask, {text("key"), text("value")}, R::Nothing, kMayFail, via(S::SecureSettings)},
    {"delete_secure_setting", kTask, {text("key")}, R::Nothing, kMayFail, via(S::SecureSettings)},

    // Audio devices and equalizer files.
    {"get_mic_devices", kTask, {}, R::MicDeviceList, kNoFail, via(S::AudioDevices)},
    {"get_app_audio_sessions", kTask, {}, R::AppAudioSessionList, kNoFail, via(S::AudioDevices)},
    {"get_running_apps", kCall, {}, R::RunningAppList, kNoFail, body(bodies::get_running_apps)},
    {"eq_load_settings", kCall, {}, R::OptEqSettings, kMayFail, body(bodies::eq_load_settings)},
    {"eq_save_settings", kCall, {f32_list("gains"), flag("enabled"), preset_list("presetCustom")}, R::Nothing,
     kMayFail, body(bodies::eq_save_settings)},
    {"eq_load_advanced_settings", kCall, {kState}, R::EqAdvancedSettings, kMayFail,
     body(bodies::eq_load_advanced_settings)},
    {"eq_save_advanced_settings", kCall,
     {kState, flag("denoiserEnabled"), f32("denoiserThreshold"), flag("spectralEnabled"), f32("spectralAmount"),
      f32("spectralFreq"), flag("breathEnabled"), f32("breathAmount"), flag("noiseGateEnabled"),
      f32("noiseGateThreshold"), f32("noiseGateRelease"), flag("compressorEnabled"), f32("compressorThreshold"),
      f32("compressorRatio"), f32("compressorAttack"), f32("compressorRelease"), flag("exciterEnabled"),
      f32("exciterAmount"), flag("limiterEnabled"), f32("limiterThreshold"), f32("limiterRelease"),
      flag("loudnessEnabled"), f32("loudnessTarget")},
     R::Nothing, kMayFail, body(bodies::eq_save_advanced_settings)},
    {"eq_apply_persisted", kCall, {kState}, R::Nothing, kMayFail, body(bodies::eq_apply_persisted)},

    // Speech services.
    {"start_stt", kTask, {kApp, kState, text("apiKey"), text("language"), opt_text("deviceName")}, R::Text,
     kMayFail, via(S::Speech)},
    {"stop_stt", kCall, {kState}, R::Nothing, kNoFail, via(S::Speech)},
    {"tts_play", kTask, {text("text"), text("language"), text("voice"), text("apiKey"), kState}, R::Text, kMayFail,
     via(S::Speech)},
    {"save_tts_as", kCall, {text("dest"), text("voice"), kState}, R::Text, kMayFail, via(S::Speech)},

    // Screen capture and image sharing.
    {"send_screen_shot", kTask, {kState}, R::Text, kMayFail, via(S::ScreenCapture)},
    {"capture_with_snipping_tool", kTask, {kState}, R::Text, kMayFail, via(S::ScreenCapture)},
    {"send_image_file", kTask, {text("path"), kState}, R::Text, kMayFail, via(S::ScreenCapture)},

    // Account sign-in and updates.
    {"desktop_browser_auth", kTask, {}, R::Text, kMayFail, via(S::Account)},
    {"desktop_email_login", kTask, {text("email"), text("password")}, R::Text, kMayFail, via(S::Account)},
    {"check_for_update", kTask, {kApp}, R::OptUpdateInfo, kMayFail, via(S::Account)},
    {"download_update", kTask, {kApp, record("info", ArgKind::UpdateInfoRecord)}, R::Text, kMayFail,
     via(S::Account)},
    {"install_update", kCall, {text("installerPath")}, R::Nothing, kMayFail, via(S::Account)},

    // Application.
    {"restart_app", kCall, {kApp}, R::Never, kNoFail, body(bodies::restart_app)},
    {"diag_log", kCall, {text("msg")}, R::Nothing, kNoFail, body(bodies::diag_log)},
}};
// clang-format on

// Names grouped by length: a lookup compares the name only with the few names of its own length.
struct LengthGroup {
  // The most names that may share one length. The array has a fixed size because it is filled at
  // compile time; when a new command makes a 14th name of some length, raise this number along
  // with the text of the assert below.
  static constexpr std::size_t kCapacity = 13;
  // Positions in kTable, not copies of the entries. One byte holds 0 to 255, so the table must
  // stay within 256 entries; a larger position would wrap round to the wrong command.
  std::array<std::uint8_t, kCapacity> index{};
  // How many slots of index are in use; the rest hold 0, which is also the position of a real
  // entry, so readers must stop at count.
  std::size_t count = 0;
};
using LengthIndex = std::array<LengthGroup, kMaxNameLength + 1>;

// Sorts the table positions into groups by name length. There is one group more than the greatest
// length, so that a length can serve directly as the subscript. For example, eq_reset, stop_stt,
// tts_play and diag_log all have 8 letters and end up in groups[8], whose count becomes 4.
constexpr LengthIndex build_length_index() {
  LengthIndex groups{};
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    auto& g = groups[kTable[i].name.size()];
    // The old count is the free slot and is raised afterwards, so a group keeps its entries in
    // table order.
    g.index[g.count++] = static_cast<std::uint8_t>(i);
  }
  return groups;
}

// Checks what build_length_index() takes for granted: that every name length has a group and that
// no group overflows.
constexpr bool names_fit_the_index() {
  for (const auto& c : kTable) {
    // This loop must finish before the next one, which uses the length as a subscript without
    // checking it.
    if (c.name.size() < kMinNameLength || c.name.size() > kMaxNameLength) return false;
  }
  std::array<std::size_t, kMaxNameLength + 1> per_length{};
  for (const auto& c : kTable) {
    // The count is raised before it is compared: the 13th name of a length gives 13 and passes,
    // the 14th gives 14 and fails.
    if (++per_length[c.name.size()] > LengthGroup::kCapacity) return false;
  }
  return true;
}

// find_command() returns the first match, so a second entry with the same name could never be
// reached.
constexpr bool names_are_unique() {
  for (std::size_t i = 0; i < kTable.size(); ++i) {
    // Starting at i + 1 compares each pair once and never an entry with itself.
    for (std::size_t j = i + 1; j < kTable.size(); ++j) {
      if (kTable[i].name == kTable[j].name) return false;
    }
  }
  return true;
}

constexpr bool every_entry_has_a_body() {
  for (const auto& c : kTable) {
    // Both sides are yes-or-no answers, and equal answers are the bad cases: true and true means
    // no body at all, false and false means both a function and a service. An entry made by body()
    // gives false and true, one made by via() gives true and false, and both pass.
    if ((c.body.call == nullptr) == (c.body.service == Service::None)) return false;
    // Tasks reach their bodies through a service: the router has no direct task bodies.
    if (c.mode == Mode::Task && c.body.call != nullptr) return false;
  }
  return true;
}

// Counts the entries that run on the asynchronous run time, for the assert below.
constexpr std::size_t count_tasks() {
  std::size_t n = 0;
  for (const auto& c : kTable) n += c.mode == Mode::Task ? 1 : 0;
  return n;
}

static_assert(names_fit_the_index(), "every name is 8 to 31 bytes long, at most 13 of one length");
// These checks stand before kByLength is built, so that a bad name is reported by a named rule and
// not only by a failed constant evaluation inside the builder.
static_assert(names_are_unique());
// GCC cannot fold a function pointer's comparison with null under AddressSanitizer; the table's tests repeat the
// check at run time.
#ifndef __SANITIZE_ADDRESS__
static_assert(every_entry_has_a_body());
#endif
// Two session, three secure-setting, two device, three screen-capture, two speech and four account
// commands make 16. Adding a task or changing an entry's mode means changing this number on
// purpose.
static_assert(count_tasks() == 16);

// Built by the compiler, so it is ready before any code runs and can be read from several threads
// at once.
constexpr LengthIndex kByLength = build_length_index();

}  // namespace

// The span refers to the static table itself, so it and the entries seen through it stay valid for
// the whole run.
std::span<const CommandSpec> command_table() { return kTable; }

// Looks up the entry for a name, matching it exactly and with regard to case; an unknown name
// gives nullptr, which the caller must check. A lookup of diag_log goes to the group for length 8
// and compares at most the four names there.
const CommandSpec* find_command(std::string_view name) {
  // The upper limit keeps the subscript below inside kByLength; an empty or overlong name is
  // turned away here without any comparison.
  if (name.size() < kMinNameLength || name.size() > kMaxNameLength) return nullptr;
  const LengthGroup& group = kByLength[name.size()];
  for (std::size_t k = 0; k < group.count; ++k) {
    const CommandSpec& c = kTable[group.index[k]];
    // c is a reference into kTable, so the address outlives this call, and a CommandCall can keep
    // referring to the entry.
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Gives the short spelling of an argument kind that describe() prints. A trailing question mark
// stands for a value that may be absent, as in "text?", and parentheses for an argument without a
// key.
std::string_view kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::State: return "(state)";
    case ArgKind::App: return "(app)";
    case ArgKind::Text: return "text";
    case ArgKind::OptText: return "text?";
    case ArgKind::F32: return "f32";
    case ArgKind::Bool: return "bool";
    case ArgKind::U64: return "u64";
    case ArgKind::OptU32: return "u32?";
    case ArgKind::F32List: return "f32 list";
    case ArgKind::PresetList: return "preset list";
    case ArgKind::AppConfigRecord: return "AppConfig";
    case ArgKind::AppSettingsRecord: return "AppSettings";
    case ArgKind::UpdateInfoRecord: return "UpdateInfo";
  }
  // Reached only by a value that matches no case. With no default in the switch, a compiler can
  // warn when a new kind has been left out.
  return "?";
}

// The counterpart of kind_name() for results. The two lists are separate because the enums differ,
// so a type used both as argument and as result, such as AppConfig, must be spelled alike in both.
std::string_view result_name(ResultKind kind) {
  switch (kind) {
    // A command without a result still answers, with null; "never" below is kept for one that does
    // not come back with an answer.
    case ResultKind::Nothing: return "null";
    case ResultKind::Bool: return "bool";
    case ResultKind::F32: return "f32";
    case ResultKind::U64: return "u64";
    case ResultKind::Text: return "text";
    case ResultKind::OptText: return "text?";
    case ResultKind::F32List: return "f32 list";
    case ResultKind::AppConfigRecord: return "AppConfig";
    case ResultKind::AppSettingsRecord: return "AppSettings";
    case ResultKind::HistoryEntryList: return "HistoryEntry list";
    case ResultKind::MicDeviceList: return "MicDevice list";
    case ResultKind::AppAudioSessionList: return "AppAudioSession list";
    case ResultKind::RunningAppList: return "RunningApp list";
    case ResultKind::OptEqSettings: return "EqSettings?";
    case ResultKind::EqAdvancedSettings: return "EqAdvancedSettings";
    case ResultKind::OptUpdateInfo: return "UpdateInfo?";
    case ResultKind::Never: return "never";
  }
  return "?";
}

// Writes an entry as one line of text, with its arguments in table order. For send_text, the parts
// are the name, " call [", "text: text", ", (state)", "] -> " and "text", and the line reads
// "send_text call [text: text, (state)] -> text | error".
std::string describe(const CommandSpec& spec) {
  std::string line(spec.name);
  line += spec.mode == Mode::Task ? " task [" : " call [";
  // Puts the comma before every argument but the first, so an empty list leaves just the brackets:
  // "get_save_path call [] -> text?".
  bool first = true;
  for (const ArgSpec& a : spec.args) {
    if (!first) line += ", ";
    first = false;
    // These two kinds are shown without a key and a colon, as a caller has no value to send for
    // them.
    if (a.kind == ArgKind::State || a.kind == ArgKind::App) {
      line += kind_name(a.kind);
    } else {
      line += a.key;
      line += ": ";
      line += kind_name(a.kind);
    }
  }
  line += "] -> ";
  line += result_name(spec.result);
  if (spec.fails == BodyFails::Yes) line += " | error";
  return line;
}

}  // namespace voxantra
