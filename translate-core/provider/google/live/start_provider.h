#pragma once
// start_provider: the session engine's entry to the live model client. The run it returns opens connections with
// the provider's key and holds this client's session loop on each of them; nothing happens until it is awaited.
#include <boost/asio/awaitable.hpp>

#include "audio/audio_source.h"
#include "events/engine_event.h"
#include "provider/google/connection/live_provider.h"
#include "session/live_session_config.h"

namespace voxantra {

// Success carries the newest resumption handle of the run (or the configuration's when the server gave none).
// The provider and the source must outlive the run. Neither form is a coroutine: the arguments move into the run's
// frame, and the first builds the default options (the endpoint from the environment, real timers) itself, so a
// caller's co_await expression holds no temporary of them.
boost::asio::awaitable<SessionResult> start_provider(LiveProvider& provider, AudioSource& source,
                                                     LiveSessionConfig config, EventCallback callback,
                                                     StopFlag stop_flag);
boost::asio::awaitable<SessionResult> start_provider(LiveProvider& provider, AudioSource& source,
                                                     LiveSessionConfig config, EventCallback callback,
                                                     StopFlag stop_flag, ProviderOptions options);

}  // namespace voxantra
