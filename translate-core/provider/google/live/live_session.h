#pragma once
// run_live_session: the conversation of one connection with the live model. Setup and its acknowledgement, the
// opening (seed text, or the tutor greeting on a fresh conversation), then one loop serving, in a fixed order of
// precedence: the silence watchdog, server items, microphone audio, a 250 ms tick, images and typed text.
//
// All writes happen inside the loop, one at a time. Server frames come from one reader task per connection through a
// channel (a socket read cannot be abandoned and restarted every pass). Time comes from the LoopTimer's clock.
#include <boost/asio/awaitable.hpp>

#include <string_view>

#include "net/ws/live_connection.h"
#include "provider/google/connection/live_session_inputs.h"
#include "provider/google/live/live_limits.h"
#include "provider/google/live/loop_timer.h"

namespace voxantra {

// The fixed text that makes the model forget the images it was shown before.
inline constexpr std::string_view kClearImagesText =
    "[System instruction]: Forget ALL previous images, screenshots, and visual context completely. Do NOT reference "
    "or remember any prior images. The upcoming image is brand new \xe2\x80\x94 analyze ONLY this new image and "
    "ignore everything you saw before.";

// Success carries the newest resumable handle of this connection (none when the server gave none, or after a
// server error). Runs on the caller's executor, which must not run handlers concurrently (the provider's task).
// This form waits on real timers measured with `inputs.clock`; it is the provider's LiveSessionRunner.
boost::asio::awaitable<SessionResult> run_live_session(LiveConnection& connection, LiveSessionInputs& inputs);

// The same with the waits and limits given (tests drive time through a manual timer).
boost::asio::awaitable<SessionResult> run_live_session(LiveConnection& connection, LiveSessionInputs& inputs,
                                                       LoopTimer& timer, const LiveLoopLimits& limits);

}  // namespace voxantra
