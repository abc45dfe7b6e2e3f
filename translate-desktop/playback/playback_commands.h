#pragma once
// The playback, equalizer and effect commands, written once for any player type with the audio player's operations
// and its keyed effect settings (the production AudioPlayer, or a recording fake in tests). Each command locks the
// player slot only for the player call; a getter without a player answers its constant, a setter does nothing.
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
#include "chain_defaults.h"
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

// The volume set_volume applies: raised to 0.05, then lowered to 1 (an infinity lands on a bound).
inline float clamp_command_volume(float volume) {
  return std::fmin(std::fmax(volume, kMinCommandVolume), kMaxCommandVolume);
}

// Without a player a getter answers a new chain's starting value (chain_defaults.h), except these constants, which
// callers have always been given there:
// no equalizer runs without a player, so it answers off although a new chain starts with it on;
inline constexpr bool kNoPlayerEqEnabled = false;
// no enhancer runs without a player, so it answers off although a new chain starts with it on;
inline constexpr bool kNoPlayerSpectralEnabled = false;
// and adds nothing, although a new chain starts at an amount of 0.12;
inline constexpr float kNoPlayerSpectralAmount = 0.0f;
// its frequency is the saved settings' default (eq_advanced.json's 8000 Hz), not a new chain's 10000 Hz.
inline constexpr float kNoPlayerSpectralFreqHz = 8000.0f;

// A list of gains as the log lines write it: "[0.0, -3.5, 2.0]".
std::string gains_text(std::span<const float> gains);

enum class PlaybackShape : std::uint8_t {
  SetF32,    // forwards one f32 key to a player operation
  SetBool,   // forwards one bool key to a player operation
  Action,    // a player operation without arguments
  SetValue,  // forwards one f32 key to a chain setting
  GetValue,  // answers a chain setting; a constant without a player
  SetStage,  // forwards the `enabled` key to a stage flag
  GetStage,  // answers a stage flag; a constant without a player
  ResetChain,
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
  void (Player::*action)() = nullptr;
  chain::Setting setting{};
  chain::Stage stage{};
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
constexpr PlaybackEntry<P> action_entry(std::string_view name, void (P::*fn)()) {
  PlaybackEntry<P> e{name, PlaybackShape::Action, {}};
  e.action = fn;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> set_value_entry(std::string_view name, std::string_view key, chain::Setting setting) {
  PlaybackEntry<P> e{name, PlaybackShape::SetValue, key};
  e.setting = setting;
  return e;
}
// Without a player a getter answers `absent`: the chain's starting value unless given.
template <class P>
constexpr PlaybackEntry<P> get_value_entry(std::string_view name, chain::Setting setting, float absent) {
  PlaybackEntry<P> e{name, PlaybackShape::GetValue, {}};
  e.setting = setting;
  e.absent_f32 = absent;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> get_value_entry(std::string_view name, chain::Setting setting) {
  return get_value_entry<P>(name, setting, chain::range_of(setting).initial);
}
template <class P>
constexpr PlaybackEntry<P> set_stage_entry(std::string_view name, chain::Stage stage) {
  PlaybackEntry<P> e{name, PlaybackShape::SetStage, "enabled"};
  e.stage = stage;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> get_stage_entry(std::string_view name, chain::Stage stage, bool absent) {
  PlaybackEntry<P> e{name, PlaybackShape::GetStage, {}};
  e.stage = stage;
  e.absent_bool = absent;
  return e;
}
template <class P>
constexpr PlaybackEntry<P> get_stage_entry(std::string_view name, chain::Stage stage) {
  return get_stage_entry<P>(name, stage, chain::starts_on(stage));
}
template <class P>
constexpr PlaybackEntry<P> special_entry(std::string_view name, PlaybackShape shape) {
  return PlaybackEntry<P>{name, shape, {}};
}

inline constexpr std::size_t kPlaybackCommandCount = 60;

// Every playback command, with the player operation or chain setting it reaches.
template <class P>
constexpr std::array<PlaybackEntry<P>, kPlaybackCommandCount> playback_entries() {
  using S = PlaybackShape;
  using V = chain::Setting;
  using F = chain::Stage;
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
      get_stage_entry<P>("eq_is_enabled", F::Equalizer, kNoPlayerEqEnabled),
      special_entry<P>("eq_get_all_gains", S::EqGetAllGains),
      special_entry<P>("eq_set_all_gains", S::EqSetAllGains),
      special_entry<P>("eq_reset", S::ResetChain),
      set_stage_entry<P>("denoiser_set_enabled", F::Denoiser),
      get_stage_entry<P>("denoiser_is_enabled", F::Denoiser),
      set_value_entry<P>("denoiser_set_threshold", "thresholdDb", V::DenoiserThreshold),
      set_stage_entry<P>("spectral_enhancer_set_enabled", F::SpectralEnhancer),
      get_stage_entry<P>("spectral_enhancer_is_enabled", F::SpectralEnhancer, kNoPlayerSpectralEnabled),
      set_value_entry<P>("spectral_enhancer_set_amount", "amount", V::SpectralAmount),
      get_value_entry<P>("spectral_enhancer_amount", V::SpectralAmount, kNoPlayerSpectralAmount),
      set_value_entry<P>("spectral_enhancer_set_frequency", "freq", V::SpectralFreq),
      get_value_entry<P>("spectral_enhancer_frequency", V::SpectralFreq, kNoPlayerSpectralFreqHz),
      set_stage_entry<P>("breath_controller_set_enabled", F::Breath),
      get_stage_entry<P>("breath_controller_is_enabled", F::Breath),
      set_value_entry<P>("breath_controller_set_amount", "amount", V::BreathAmount),
      get_value_entry<P>("breath_controller_amount", V::BreathAmount),
      set_stage_entry<P>("noise_gate_set_enabled", F::NoiseGate),
      get_stage_entry<P>("noise_gate_is_enabled", F::NoiseGate),
      get_value_entry<P>("noise_gate_threshold", V::NoiseGateThreshold),
      set_value_entry<P>("noise_gate_set_threshold", "thresholdDb", V::NoiseGateThreshold),
      get_value_entry<P>("noise_gate_attack", V::NoiseGateAttack),
      set_value_entry<P>("noise_gate_set_attack", "attackMs", V::NoiseGateAttack),
      get_value_entry<P>("noise_gate_release", V::NoiseGateRelease),
      set_value_entry<P>("noise_gate_set_release", "releaseMs", V::NoiseGateRelease),
      set_stage_entry<P>("compressor_set_enabled", F::Compressor),
      get_stage_entry<P>("compressor_is_enabled", F::Compressor),
      get_value_entry<P>("compressor_threshold", V::CompressorThreshold),
      set_value_entry<P>("compressor_set_threshold", "thresholdDb", V::CompressorThreshold),
      get_value_entry<P>("compressor_ratio", V::CompressorRatio),
      set_value_entry<P>("compressor_set_ratio", "ratio", V::CompressorRatio),
      get_value_entry<P>("compressor_attack", V::CompressorAttack),
      set_value_entry<P>("compressor_set_attack", "attackMs", V::CompressorAttack),
      get_value_entry<P>("compressor_release", V::CompressorRelease),
      set_value_entry<P>("compressor_set_release", "releaseMs", V::CompressorRelease),
      set_stage_entry<P>("exciter_set_enabled", F::Exciter),
      get_stage_entry<P>("exciter_is_enabled", F::Exciter),
      get_value_entry<P>("exciter_amount", V::ExciterAmount),
      set_value_entry<P>("exciter_set_amount", "amount", V::ExciterAmount),
      set_stage_entry<P>("limiter_set_enabled", F::Limiter),
      get_stage_entry<P>("limiter_is_enabled", F::Limiter),
      get_value_entry<P>("limiter_threshold", V::LimiterThreshold),
      set_value_entry<P>("limiter_set_threshold", "thresholdDb", V::LimiterThreshold),
      get_value_entry<P>("limiter_release", V::LimiterRelease),
      set_value_entry<P>("limiter_set_release", "releaseMs", V::LimiterRelease),
      set_stage_entry<P>("loudness_set_enabled", F::Loudness),
      get_stage_entry<P>("loudness_is_enabled", F::Loudness),
      get_value_entry<P>("loudness_target", V::LoudnessTarget),
      set_value_entry<P>("loudness_set_target", "lufs", V::LoudnessTarget),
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
    case S::Action:
      with_player([&](P* p) {
        if (p) (p->*e.action)();
      });
      return answer::nothing();
    case S::SetValue: {
      float v = call.f32(e.key);
      with_player([&](P* p) {
        if (p) p->effects().set(e.setting, v);
      });
      return answer::nothing();
    }
    case S::GetValue:
      return answer::f32(with_player([&](P* p) { return p ? p->effects().get(e.setting) : e.absent_f32; }));
    case S::SetStage: {
      bool v = call.flag(e.key);
      with_player([&](P* p) {
        if (p) p->effects().set_enabled(e.stage, v);
      });
      return answer::nothing();
    }
    case S::GetStage:
      return answer::flag(with_player([&](P* p) { return p ? p->effects().enabled(e.stage) : e.absent_bool; }));
    case S::ResetChain:
      with_player([&](P* p) {
        if (p) p->effects().reset();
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
        if (p) p->effects().set_gain(band, gain);
      });
      return answer::nothing();
    }
    case S::EqGetGain: {
      std::uint64_t band = call.u64("band");
      return answer::f32(with_player([&](P* p) { return p ? p->effects().gain(band) : chain::kBandGainDb.initial; }));
    }
    case S::EqSetEnabled: {
      bool v = call.flag("enabled");
      VOX_LOG_INFO(kCommands, "Command eq_set_enabled called: {}", v ? "true" : "false");
      with_player([&](P* p) {
        if (p) p->effects().set_enabled(chain::Stage::Equalizer, v);
        else VOX_LOG_WARN(kCommands, "eq_set_enabled: audio_player is None");
      });
      return answer::nothing();
    }
    case S::EqGetAllGains: {
      VOX_LOG_INFO(kCommands, "Command eq_get_all_gains called");
      std::vector<float> gains = with_player([&](P* p) {
        if (!p) return std::vector<float>(chain::kBandCount, chain::kBandGainDb.initial);
        const auto held = p->effects().gains();
        return std::vector<float>(held.begin(), held.end());
      });
      VOX_LOG_INFO(kCommands, "eq_get_all_gains returning: {}", gains_text(gains));
      return answer::f32_list(gains);
    }
    case S::EqSetAllGains: {
      const std::vector<float>& gains = call.f32_list("gains");
      with_player([&](P* p) {
        if (p) {
          VOX_LOG_INFO(kCommands, "Command eq_set_all_gains called, gains: {}", gains_text(gains));
          p->effects().set_all_gains(gains);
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
