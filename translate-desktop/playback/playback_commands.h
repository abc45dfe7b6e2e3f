#pragma once
// The playback, equalizer and effect commands, written once for any player type with the audio player's operations
// (the production AudioPlayer, or a recording fake in tests). Each command locks the player slot only for the player
// call; a getter without a player answers its constant, a setter does nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "base/shared_cell.h"
#include "commands/answers.h"
#include "commands/command_call.h"
#include "shell/config.h"

namespace voxantra {

// What the playback commands touch of the state.
template <class Player>
struct PlaybackParts {
  Shared<std::optional<std::shared_ptr<Player>>> player;
  Shared<AppSettings> app_settings;
  SharedFlag speech_interrupted;
};

inline constexpr float kMinCommandVolume = 0.05f;
inline constexpr float kMaxCommandVolume = 1.0f;
inline constexpr std::size_t kEqBandCount = 10;

// The volume set_volume applies: raised to 0.05, then lowered to 1 (an infinity lands on a bound).
inline float clamp_command_volume(float volume) {
  return std::fmin(std::fmax(volume, kMinCommandVolume), kMaxCommandVolume);
}

// A list of gains as the log lines write it: "[0.0, -3.5, 2.0]".
std::string gains_text(std::span<const float> gains);

enum class PlaybackShape : std::uint8_t {
  SetF32,   // forwards one f32 key
  SetBool,  // forwards one bool key
  GetF32,   // answers an f32; a constant without a player
  GetBool,  // answers a bool; a constant without a player
  Action,   // a player call without arguments
  Volume,
  Interrupt,
  EqSetGain,
  EqGetGain,
  EqSetEnabled,
  EqGetAllGains,
  EqSetAllGains,
};

template <class Player>
struct PlaybackEntry {
  std::string_view name;
  PlaybackShape shape = PlaybackShape::Action;
  std::string_view key;
  void (Player::*set_f32)(float) = nullptr;
  void (Player::*set_bool)(bool) = nullptr;
  float (Player::*get_f32)() = nullptr;
  bool (Player::*get_bool)() = nullptr;
  void (Player::*action)() = nullptr;
  float absent_f32 = 0.0f;
  bool absent_bool = false;
};

template <class P>
constexpr PlaybackEntry<P> set_f32_entry(std::string_view name, std::string_view key, void (P::*fn)(float)) {
  PlaybackEntry<P> e{name, PlaybackShape::SetF32, key};
  e.set_f32 = fn;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> set_bool_entry(std::string_view name, void (P::*fn)(bool)) {
  PlaybackEntry<P> e{name, PlaybackShape::SetBool, "enabled"};
  e.set_bool = fn;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> get_f32_entry(std::string_view name, float (P::*fn)(), float absent) {
  PlaybackEntry<P> e{name, PlaybackShape::GetF32, {}};
  e.get_f32 = fn;
  e.absent_f32 = absent;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> get_bool_entry(std::string_view name, bool (P::*fn)(), bool absent) {
  PlaybackEntry<P> e{name, PlaybackShape::GetBool, {}};
  e.get_bool = fn;
  e.absent_bool = absent;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> action_entry(std::string_view name, void (P::*fn)()) {
  PlaybackEntry<P> e{name, PlaybackShape::Action, {}};
  e.action = fn;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> special_entry(std::string_view name, PlaybackShape shape) {
  return PlaybackEntry<P>{name, shape, {}};
}

inline constexpr std::size_t kPlaybackCommandCount = 60;

// Every playback command, with the player operation it forwards to and its answer without a player.
template <class P>
constexpr std::array<PlaybackEntry<P>, kPlaybackCommandCount> playback_entries() {
  using S = PlaybackShape;
  return {{
      special_entry<P>("set_volume", S::Volume),
      special_entry<P>("interrupt_speech", S::Interrupt),
      action_entry<P>("clear_speech_interrupt", &P::clear_interrupt),
      set_f32_entry<P>("set_audio_speed", "speed", &P::set_speed),
      set_bool_entry<P>("set_stretch_enabled", &P::set_stretch_enabled),
      set_f32_entry<P>("set_stretch_semitones", "semitones", &P::set_stretch_semitones),
      set_f32_entry<P>("set_stretch_formant", "semitones", &P::set_stretch_formant),
      set_f32_entry<P>("set_stretch_tonality", "tonality", &P::set_stretch_tonality),
      special_entry<P>("eq_set_gain", S::EqSetGain),
      special_entry<P>("eq_get_gain", S::EqGetGain),
      special_entry<P>("eq_set_enabled", S::EqSetEnabled),
      get_bool_entry<P>("eq_is_enabled", &P::eq_is_enabled, false),
      special_entry<P>("eq_get_all_gains", S::EqGetAllGains),
      special_entry<P>("eq_set_all_gains", S::EqSetAllGains),
      action_entry<P>("eq_reset", &P::eq_reset),
      set_bool_entry<P>("denoiser_set_enabled", &P::denoiser_set_enabled),
      get_bool_entry<P>("denoiser_is_enabled", &P::denoiser_is_enabled, false),
      set_f32_entry<P>("denoiser_set_threshold", "thresholdDb", &P::denoiser_set_threshold),
      set_bool_entry<P>("spectral_enhancer_set_enabled", &P::spectral_enhancer_set_enabled),
      get_bool_entry<P>("spectral_enhancer_is_enabled", &P::spectral_enhancer_is_enabled, false),
      set_f32_entry<P>("spectral_enhancer_set_amount", "amount", &P::spectral_enhancer_set_amount),
      get_f32_entry<P>("spectral_enhancer_amount", &P::spectral_enhancer_amount, 0.0f),
      set_f32_entry<P>("spectral_enhancer_set_frequency", "freq", &P::spectral_enhancer_set_frequency),
      get_f32_entry<P>("spectral_enhancer_frequency", &P::spectral_enhancer_frequency, 8000.0f),
      set_bool_entry<P>("breath_controller_set_enabled", &P::breath_controller_set_enabled),
      get_bool_entry<P>("breath_controller_is_enabled", &P::breath_controller_is_enabled, false),
      set_f32_entry<P>("breath_controller_set_amount", "amount", &P::breath_controller_set_amount),
      get_f32_entry<P>("breath_controller_amount", &P::breath_controller_amount, 0.5f),
      set_bool_entry<P>("noise_gate_set_enabled", &P::noise_gate_set_enabled),
      get_bool_entry<P>("noise_gate_is_enabled", &P::noise_gate_is_enabled, false),
      get_f32_entry<P>("noise_gate_threshold", &P::noise_gate_threshold, -40.0f),
      set_f32_entry<P>("noise_gate_set_threshold", "thresholdDb", &P::noise_gate_set_threshold),
      get_f32_entry<P>("noise_gate_attack", &P::noise_gate_attack, 1.0f),
      set_f32_entry<P>("noise_gate_set_attack", "attackMs", &P::noise_gate_set_attack),
      get_f32_entry<P>("noise_gate_release", &P::noise_gate_release, 50.0f),
      set_f32_entry<P>("noise_gate_set_release", "releaseMs", &P::noise_gate_set_release),
      set_bool_entry<P>("compressor_set_enabled", &P::compressor_set_enabled),
      get_bool_entry<P>("compressor_is_enabled", &P::compressor_is_enabled, false),
      get_f32_entry<P>("compressor_threshold", &P::compressor_threshold, -20.0f),
      set_f32_entry<P>("compressor_set_threshold", "thresholdDb", &P::compressor_set_threshold),
      get_f32_entry<P>("compressor_ratio", &P::compressor_ratio, 2.0f),
      set_f32_entry<P>("compressor_set_ratio", "ratio", &P::compressor_set_ratio),
      get_f32_entry<P>("compressor_attack", &P::compressor_attack, 10.0f),
      set_f32_entry<P>("compressor_set_attack", "attackMs", &P::compressor_set_attack),
      get_f32_entry<P>("compressor_release", &P::compressor_release, 80.0f),
      set_f32_entry<P>("compressor_set_release", "releaseMs", &P::compressor_set_release),
      set_bool_entry<P>("exciter_set_enabled", &P::exciter_set_enabled),
      get_bool_entry<P>("exciter_is_enabled", &P::exciter_is_enabled, false),
      get_f32_entry<P>("exciter_amount", &P::exciter_amount, 0.3f),
      set_f32_entry<P>("exciter_set_amount", "amount", &P::exciter_set_amount),
      set_bool_entry<P>("limiter_set_enabled", &P::limiter_set_enabled),
      get_bool_entry<P>("limiter_is_enabled", &P::limiter_is_enabled, true),
      get_f32_entry<P>("limiter_threshold", &P::limiter_threshold, -1.0f),
      set_f32_entry<P>("limiter_set_threshold", "thresholdDb", &P::limiter_set_threshold),
      get_f32_entry<P>("limiter_release", &P::limiter_release, 10.0f),
      set_f32_entry<P>("limiter_set_release", "releaseMs", &P::limiter_set_release),
      set_bool_entry<P>("loudness_set_enabled", &P::loudness_set_enabled),
      get_bool_entry<P>("loudness_is_enabled", &P::loudness_is_enabled, false),
      get_f32_entry<P>("loudness_target", &P::loudness_target, -16.0f),
      set_f32_entry<P>("loudness_set_target", "lufs", &P::loudness_set_target),
  }};
}

// Runs one playback command on `parts`.
template <class P>
Reply run_playback(const PlaybackEntry<P>& e, CommandCall& call, PlaybackParts<P>& parts) {
  using S = PlaybackShape;
  using logging::target::kCommands;
  // The player slot is held for the player call only.
  auto with_player = [&](auto&& fn) {
    auto slot = parts.player.lock();
    if (*slot && **slot) return fn((**slot).get());
    return fn(static_cast<P*>(nullptr));
  };
  switch (e.shape) {
    case S::SetF32: {
      float v = call.f32(e.key);
      with_player([&](P* p) {
        if (p) (p->*e.set_f32)(v);
      });
      return answer::nothing();
    }
    case S::SetBool: {
      bool v = call.flag(e.key);
      with_player([&](P* p) {
        if (p) (p->*e.set_bool)(v);
      });
      return answer::nothing();
    }
    case S::GetF32: return answer::f32(with_player([&](P* p) { return p ? (p->*e.get_f32)() : e.absent_f32; }));
    case S::GetBool: return answer::flag(with_player([&](P* p) { return p ? (p->*e.get_bool)() : e.absent_bool; }));
    case S::Action:
      with_player([&](P* p) {
        if (p) (p->*e.action)();
      });
      return answer::nothing();
    case S::Volume: {
      float v = clamp_command_volume(call.f32("volume"));
      with_player([&](P* p) {
        if (p) p->set_volume(v);
      });
      parts.app_settings.lock()->volume = v;
      return answer::nothing();
    }
    case S::Interrupt:
      with_player([&](P* p) {
        if (p) p->interrupt();
      });
      // Raised also without a player: the live session resets its voice gate on it.
      parts.speech_interrupted->store(true);
      return answer::nothing();
    case S::EqSetGain: {
      std::uint64_t band = call.u64("band");
      float gain = call.f32("gainDb");
      with_player([&](P* p) {
        if (p) p->eq_set_gain(band, gain);
      });
      return answer::nothing();
    }
    case S::EqGetGain: {
      std::uint64_t band = call.u64("band");
      return answer::f32(with_player([&](P* p) { return p ? p->eq_get_gain(band) : 0.0f; }));
    }
    case S::EqSetEnabled: {
      bool v = call.flag("enabled");
      VOX_LOG_INFO(kCommands, "Command eq_set_enabled called: {}", v ? "true" : "false");
      with_player([&](P* p) {
        if (p) p->eq_set_enabled(v);
        else VOX_LOG_WARN(kCommands, "eq_set_enabled: audio_player is None");
      });
      return answer::nothing();
    }
    case S::EqGetAllGains: {
      VOX_LOG_INFO(kCommands, "Command eq_get_all_gains called");
      std::vector<float> gains =
          with_player([&](P* p) { return p ? p->eq_get_all_gains() : std::vector<float>(kEqBandCount, 0.0f); });
      VOX_LOG_INFO(kCommands, "eq_get_all_gains returning: {}", gains_text(gains));
      return answer::f32_list(gains);
    }
    case S::EqSetAllGains: {
      const std::vector<float>& gains = call.f32_list("gains");
      with_player([&](P* p) {
        if (p) {
          VOX_LOG_INFO(kCommands, "Command eq_set_all_gains called, gains: {}", gains_text(gains));
          p->eq_set_all_gains(gains);
        } else {
          VOX_LOG_WARN(kCommands, "eq_set_all_gains: audio_player is None");
        }
      });
      return answer::nothing();
    }
  }
  return answer::nothing();
}

// The playback commands as a service: each call finds its entry by the command's place in the table.
template <class P>
class PlaybackCommands {
 public:
  explicit PlaybackCommands(PlaybackParts<P> parts);
  // None when `call` is not a playback command.
  std::optional<Reply> call(CommandCall& call);
  PlaybackParts<P>& parts() { return parts_; }

 private:
  PlaybackParts<P> parts_;
  std::array<PlaybackEntry<P>, kPlaybackCommandCount> entries_ = playback_entries<P>();
  std::array<std::int8_t, kCommandCount> by_table_index_{};
};

// Fails fatally when an entry names no command of the table (a fault the command tests catch first).
std::size_t playback_table_index(std::string_view name);
std::size_t table_index_of(const CommandSpec& spec);

template <class P>
PlaybackCommands<P>::PlaybackCommands(PlaybackParts<P> parts) : parts_(std::move(parts)) {
  by_table_index_.fill(-1);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    by_table_index_[playback_table_index(entries_[i].name)] = static_cast<std::int8_t>(i);
  }
}

template <class P>
std::optional<Reply> PlaybackCommands<P>::call(CommandCall& call) {
  std::int8_t i = by_table_index_[table_index_of(call.spec())];
  if (i < 0) return std::nullopt;
  // NOLINTNEXTLINE(bugprone-signed-char-misuse): i is a table index, known not negative here.
  return run_playback(entries_[static_cast<std::size_t>(i)], call, parts_);
}

}  // namespace voxantra
