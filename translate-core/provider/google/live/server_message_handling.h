#pragma once
// What one item from the server does to a streaming session: transcripts, model speech and text, barge-in and turn
// ends become engine events, resumption handles are kept, go-away is logged, a server error ends the session.
#include <optional>

#include "audio/input_level.h"
#include "error/core_error.h"
#include "events/engine_event.h"
#include "net/ws/wire_frame.h"
#include "provider/google/live/live_loop_state.h"

namespace voxantra {

struct ServerItemOutcome {
  enum class Kind {
    EndSuccess,  // the loop returns its resumption handle
    EndError,    // the loop returns `error`
    EndOfPass,   // the end-of-pass steps follow
    NextPass,    // the next pass begins at once
  };
  Kind kind;
  std::optional<CoreError> error;

  static ServerItemOutcome end_success() { return {Kind::EndSuccess, {}}; }
  static ServerItemOutcome end_error(CoreError e) { return {Kind::EndError, std::move(e)}; }
  static ServerItemOutcome end_of_pass() { return {Kind::EndOfPass, {}}; }
  static ServerItemOutcome next_pass() { return {Kind::NextPass, {}}; }
};

struct ServerHandlingContext {
  const EventCallback& emit;
  const StopFlag& stop;
  bool is_translate_mode = false;
  const LiveLoopLimits& limits;
};

ServerItemOutcome handle_server_item(WireFrame item, LiveLoopState& state, const ServerHandlingContext& ctx,
                                     Clock::time_point now);

}  // namespace voxantra
