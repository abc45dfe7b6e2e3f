#pragma once
// The playback, equalizer and effect commands on the process-wide audio player.
#include "audio/audio_player.h"
#include "commands/command_service.h"
#include "playback/playback_commands.h"

namespace voxantra {

struct TranslateState;

class PlaybackService final : public CommandService {
 public:
  // Shares the player slot, the settings record and the interrupt flag of `state`.
  explicit PlaybackService(const TranslateState& state);

  Reply call(CommandCall& call) override;
  boost::asio::awaitable<Reply> run(CommandCall& call) override;

 private:
  PlaybackCommands<AudioPlayer> commands_;
};

}  // namespace voxantra
