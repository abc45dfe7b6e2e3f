/*
 * Resolves the default options and picks the session loop, then leaves the whole run to
 * start_provider_with. The short form forwards to the long one, so both take the same path from
 * there on.
 */
#include "provider/google/live/start_provider.h"

#include "provider/google/live/live_session.h"

namespace voxantra {

boost::asio::awaitable<SessionResult> start_provider(LiveProvider& provider, AudioSource& source,
                                                     LiveSessionConfig config, EventCallback callback,
                                                     StopFlag stop_flag) {
  // Passing the options as a sixth argument selects the overload below, so this call does not
  // recurse.
  ProviderOptions defaults;
  return start_provider(provider, source, std::move(config), std::move(callback), std::move(stop_flag),
                        std::move(defaults));
}

boost::asio::awaitable<SessionResult> start_provider(LiveProvider& provider, AudioSource& source,
                                                     LiveSessionConfig config, EventCallback callback,
                                                     StopFlag stop_flag, ProviderOptions options) {
  // The lambda only hands on the awaitable of run_live_session, so connection and inputs must stay
  // alive until that awaitable finishes.
  LiveSessionRunner runner = [](LiveConnection& connection, LiveSessionInputs& inputs) {
    return run_live_session(connection, inputs);
  };
  return start_provider_with(provider, source, std::move(config), std::move(callback), std::move(stop_flag),
                             std::move(runner), std::move(options));
}

}  // namespace voxantra
