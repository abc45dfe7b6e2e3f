#pragma once
// The logging facade: one spdlog logger per target (the module path the diagnostics name, e.g.
// "didivaziv_ezeruda_viz::config"), all writing to the same sinks. Trace lines are off unless VOXANTRA_LOG asks for
// them. Never pass a key or token to a log call: use `url_without_query` and the redaction helpers.
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace voxantra::logging {

namespace target {
inline constexpr std::string_view kApp = "didivaziv_ezeruda_viz";
inline constexpr std::string_view kConfig = "didivaziv_ezeruda_viz::config";
inline constexpr std::string_view kCommands = "didivaziv_ezeruda_viz::commands";
inline constexpr std::string_view kStateSync = "didivaziv_ezeruda_viz::state_sync";
inline constexpr std::string_view kAppAudioSource = "didivaziv_ezeruda_viz::app_audio_source::real";
inline constexpr std::string_view kAudioPlayer = "vizizidiv_ovaz::audio_player";
inline constexpr std::string_view kMicSource = "vizizidiv_ovaz::mic_source";
inline constexpr std::string_view kEngine = "vizizidiv_ovaz::engine";
inline constexpr std::string_view kGoogle = "vizizidiv_ovaz::provider::google";
inline constexpr std::string_view kGoogleClient = "vizizidiv_ovaz::provider::google::client";
}  // namespace target

// The logger of one target, created on first use with the shared sinks and level.
spdlog::logger& logger(std::string_view target);

// Sets the level of every logger, present and future. The default comes from VOXANTRA_LOG
// ("trace", "debug", "info", "warn", "error", "off"; "info" when unset).
void set_level(spdlog::level::level_enum level);

// Adds or removes a sink for every logger (tests capture lines this way).
void add_sink(const spdlog::sink_ptr& sink);
void remove_sink(const spdlog::sink_ptr& sink);

// Flushes every logger (before a hard process exit).
void flush_all();

// At most `max_bytes` bytes of `text`, cut back to a whole UTF-8 character.
std::string_view cut_utf8(std::string_view text, std::size_t max_bytes);

// The URL without its query and fragment: what may be logged of an address that carries a key.
std::string url_without_query(std::string_view url);

}  // namespace voxantra::logging

#define VOX_LOG_TRACE(target, ...) ::voxantra::logging::logger(target).trace(__VA_ARGS__)
#define VOX_LOG_DEBUG(target, ...) ::voxantra::logging::logger(target).debug(__VA_ARGS__)
#define VOX_LOG_INFO(target, ...) ::voxantra::logging::logger(target).info(__VA_ARGS__)
#define VOX_LOG_WARN(target, ...) ::voxantra::logging::logger(target).warn(__VA_ARGS__)
#define VOX_LOG_ERROR(target, ...) ::voxantra::logging::logger(target).error(__VA_ARGS__)
