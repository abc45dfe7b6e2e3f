/*
 * Binds the playback command templates to the production AudioPlayer: the service shares the
 * player slot, settings and interrupt flag with its command object, which answers the playback
 * commands and leaves the others to UnavailableService.
 */
#include "playback/playback_commands.h"

#include <cstdio>
#include <cstdlib>

#include "base/json_writer.h"
#include "playback/playback_service.h"
#include "shell/state.h"

namespace voxantra {

std::string gains_text(std::span<const float> gains) {
  std::string out = "[";
  for (std::size_t i = 0; i < gains.size(); ++i) {
    if (i) out += ", ";
    float g = gains[i];
    // Non-finite gains are spelled out here, so format_float receives only finite numbers.
    if (std::isnan(g)) out += "NaN";
    else if (std::isinf(g)) out += g > 0 ? "inf" : "-inf";
    else out += json::format_float(g);
  }
  out += ']';
  return out;
}

// Subtracts addresses, so spec must refer to an element of command_table() itself; a copy would
// give a meaningless index.
std::size_t table_index_of(const CommandSpec& spec) { return static_cast<std::size_t>(&spec - command_table().data()); }

std::size_t playback_table_index(std::string_view name) {
  const CommandSpec* spec = find_command(name);
  if (!spec) {
    std::fprintf(stderr, "fatal: the playback command %.*s is not in the command table\n",
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  return table_index_of(*spec);
}

PlaybackService::PlaybackService(const TranslateState& state)
    : commands_(PlaybackParts<AudioPlayer>{state.audio_player, state.app_settings, state.speech_interrupted}) {}

Reply PlaybackService::call(CommandCall& call) {
  if (auto reply = commands_.call(call)) return std::move(*reply);
  return UnavailableService().call(call);
}

boost::asio::awaitable<Reply> PlaybackService::run(CommandCall& call) { co_return this->call(call); }

}  // namespace voxantra
