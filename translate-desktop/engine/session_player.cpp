/*
 * Adapts an AudioPlayerPtr to the SessionPlayer interface by plain forwarding; it adds no
 * queueing, locking or state of its own, so the order of calls reaches the player unchanged.
 */
#include "engine/session_player.h"

namespace voxantra {
namespace {

class AudioPlayerSession final : public SessionPlayer {
 public:
  explicit AudioPlayerSession(AudioPlayerPtr player) : player_(std::move(player)) {}
  void play_chunk(std::span<const std::uint8_t> pcm, std::uint32_t sample_rate, std::uint16_t channels) override {
    player_->play_chunk(pcm, sample_rate, channels);
  }
  void clear_interrupt() override { player_->clear_interrupt(); }
  void finish_turn() override { player_->finish_turn(); }
  std::uint64_t buffered_ms() override { return player_->buffered_ms(); }
  InputLevelCell output_level_cell() override { return player_->output_level_cell(); }
  void stop() override { player_->stop(); }

 private:
  AudioPlayerPtr player_;
};

}  // namespace

std::shared_ptr<SessionPlayer> session_player(AudioPlayerPtr player) {
  // A null player yields a null result instead of an adapter, because the adapter's methods
  // dereference player_ without checking it.
  if (!player) return nullptr;
  return std::make_shared<AudioPlayerSession>(std::move(player));
}

}  // namespace voxantra
