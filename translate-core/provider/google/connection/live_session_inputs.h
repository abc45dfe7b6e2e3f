#pragma once
// What one connection's session loop receives, and the shape of the loop itself: the provider run loop opens a
// connection and hands it, with these inputs, to a LiveSessionRunner.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_source.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/shared_cell.h"
#include "error/core_error.h"
#include "events/engine_event.h"
#include "net/ws/live_connection.h"
#include "session/session_channel.h"

namespace voxantra {

// The callback shared by the run, every connection and the text accumulators.
using SharedEventCallback = std::shared_ptr<const EventCallback>;

// The values of the session configuration that each connection reads.
struct LiveSessionValues {
  std::string system_prompt;
  std::string voice_name;
  std::optional<std::string> seed_text;
  std::optional<std::string> resumption_handle;  // sent in this connection's setup message
  bool is_translate_mode = false;
  bool nudges = true;
};

struct LiveSessionInputs {
  AudioSource* source = nullptr;  // borrowed; one source serves every connection of a run
  LiveSessionValues values;
  SharedEventCallback callback;
  StopFlag stop_flag;               // may be null
  SharedFlag gate_reset;            // may be null
  SharedFlag hold_release;          // may be null
  ImageReceiver* images = nullptr;  // the run's slots: each may hold no receiver; items wait between connections
  TextReceiver* texts = nullptr;
  std::shared_ptr<Clock> clock = system_clock();
  // Set by the session loop: the newest resumable handle the server gave on this connection, kept however the
  // connection ends (also with an error), so that the next connection continues the conversation.
  std::optional<std::string> received_handle;
};

// Success with the newest resumption handle of the connection (none when the server gave no resumable one).
using SessionResult = Result<std::optional<std::string>, CoreError>;

// The conversation of one connection, awaited to its end.
using LiveSessionRunner = std::function<boost::asio::awaitable<SessionResult>(LiveConnection&, LiveSessionInputs&)>;

inline bool stop_requested(const StopFlag& flag) { return flag && flag->load(); }

}  // namespace voxantra
