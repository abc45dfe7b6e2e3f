#pragma once
// One real-time speech-to-text session with the second speech provider: open the TLS WebSocket, send the
// configuration, stream the audio of the channel as binary frames (its own sender task), and turn the provider's
// final tokens into a growing transcript for the callback.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "audio/audio_source.h"
#include "base/result.h"
#include "net/ws/live_connection.h"
#include "provider/soniox/speech_settings.h"
#include "provider/soniox/stt_audio_channel.h"

namespace voxantra {

inline constexpr std::string_view kSttPath = "/transcribe-websocket";

// Every wait of a session has a limit; a stop ends all of them at once (the sender still sends the end of audio).
struct SttLimits {
  std::chrono::milliseconds connect{15'000};      // lookup, TCP, TLS and the upgrade together
  std::chrono::milliseconds frame_write{10'000};  // each frame; a late write is a failed one
  std::chrono::milliseconds finish_wait{10'000};  // for `finished` after the end of the audio
  std::uint64_t max_message_bytes = 1u << 20;     // a longer message ends the session like a read error
  std::chrono::milliseconds stop_poll{20};        // how soon a raised stop flag is seen while waiting
};

using TranscriptCallback = std::function<void(const std::string& transcript)>;

// Success when the session ended (stop, the provider's end or `finished`, a read error, the end of the audio and
// its grace); a failure text for a connection that could not be opened or configured, or "Soniox STT error: {} -
// {}". The provider key travels only in the configuration frame. Arguments are the frame's own: pass named values.
// The session's tasks (reader, sender, this loop) run on the caller's executor, which must not run two handlers at
// once (one thread, or a strand).
boost::asio::awaitable<Status<std::string>> run_stt_stream(SpeechSettings settings, std::string language,
                                                           std::shared_ptr<SttAudioChannel> audio, StopFlag stop_flag,
                                                           TranscriptCallback on_transcript, SttLimits limits);

// The sender: each chunk of `audio` as one binary frame until the channel ends, the stop flag or `over` is raised, or
// a write fails; then one empty text frame (the end of the audio), whatever ended it. Empty chunks are never sent:
// the provider reads any empty frame as the end of the audio. Closes the channel's receiving side when it ends.
// Its waits end as soon as `over` is raised (the session raises it when it sees the stop flag).
boost::asio::awaitable<void> stt_audio_sender(std::shared_ptr<LiveConnection> connection,
                                              std::shared_ptr<SttAudioChannel> audio, StopFlag stop_flag, StopFlag over,
                                              std::chrono::milliseconds frame_write);

}  // namespace voxantra
