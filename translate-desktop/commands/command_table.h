#pragma once
// The command table: every command the page can invoke, as one declarative list. Each entry names the command, how
// it runs, the values it reads in order (with their kinds), what it answers and the body that runs it. The router,
// the golden test and the page's typed command list are all checked against this one list.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "shell/invoke.h"

namespace voxantra {

class CommandCall;

// call: the body runs inside the router call on the calling thread. task: a detached task on the shared
// asynchronous run time reads the arguments when it first runs and answers when the body ends.
enum class Mode : std::uint8_t { Call, Task };

// What one declared value is. State and App are not sent by the page; they are resolved at their place.
enum class ArgKind : std::uint8_t {
  State,
  App,
  Text,
  OptText,
  F32,
  Bool,
  U64,
  OptU32,
  F32List,
  PresetList,
  AppConfigRecord,
  AppSettingsRecord,
  UpdateInfoRecord,
};

// The success value's JSON form.
enum class ResultKind : std::uint8_t {
  Nothing,              // null
  Bool,                 // true or false
  F32,                  // shortest text of the 32-bit value; NaN and infinities as null
  U64,                  // a decimal integer
  Text,                 // a string
  OptText,              // a string or null
  F32List,              // an array of numbers
  AppConfigRecord,      // the AppConfig object
  AppSettingsRecord,    // the AppSettings object
  HistoryEntryList,     // an array of HistoryEntry objects
  MicDeviceList,        // an array of MicDevice objects
  AppAudioSessionList,  // an array of AppAudioSession objects
  RunningAppList,       // an array of RunningApp objects
  OptEqSettings,        // null, or [gains, enabled, presets]
  EqAdvancedSettings,   // the object with the snake_case names of eq_advanced.json
  OptUpdateInfo,        // the UpdateInfo object or null
  Never,                // the process ends before an answer is sent
};

// Whether the body can reject the call with an error text of its own (argument errors are always possible).
enum class BodyFails : std::uint8_t { No, Yes };

// The subsystems whose command bodies are reached through a service (see command_service.h).
enum class Service : std::uint8_t {
  None,
  Session,
  SettingsAndWindow,
  Playback,
  History,
  SecureSettings,
  AudioDevices,
  Speech,
  ScreenCapture,
  Account,
};
inline constexpr std::size_t kServiceCount = 10;

struct ArgSpec {
  std::string_view key;  // empty for State and App
  ArgKind kind = ArgKind::State;
};

// A fixed-capacity list, so the whole table is one constant.
struct ArgList {
  static constexpr std::size_t kCapacity = 23;
  std::array<ArgSpec, kCapacity> items{};
  std::size_t count = 0;

  constexpr ArgList() = default;
  constexpr ArgList(std::initializer_list<ArgSpec> list) {  // NOLINT(google-explicit-constructor)
    for (const ArgSpec& a : list) items[count++] = a;
  }
  constexpr const ArgSpec* begin() const { return items.data(); }
  constexpr const ArgSpec* end() const { return items.data() + count; }
  constexpr std::size_t size() const { return count; }
  constexpr const ArgSpec& operator[](std::size_t i) const { return items[i]; }
};

// A synchronous body: runs with the values read and answers.
using CallBody = Reply (*)(CommandCall& call);

// Either a body of the command interface itself, or the service of the subsystem that owns the body.
struct Body {
  CallBody call = nullptr;
  Service service = Service::None;
};

struct CommandSpec {
  std::string_view name;
  Mode mode = Mode::Call;
  ArgList args;
  ResultKind result = ResultKind::Nothing;
  BodyFails fails = BodyFails::No;
  Body body;
};

inline constexpr std::size_t kCommandCount = 108;
inline constexpr std::size_t kMinNameLength = 8;
inline constexpr std::size_t kMaxNameLength = 31;

// The whole table, in its documented order.
std::span<const CommandSpec> command_table();

// The command with exactly this name (bytes compared as they are), or nullptr. Allocates and hashes nothing.
const CommandSpec* find_command(std::string_view name);

// One line describing an entry: "name mode [args] -> result[ | error]", e.g.
// "set_volume call [(state), volume: f32] -> null". The golden test and the page's command list compare these.
std::string describe(const CommandSpec& spec);
std::string_view kind_name(ArgKind kind);
std::string_view result_name(ResultKind kind);

}  // namespace voxantra
