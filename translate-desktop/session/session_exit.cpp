/*
 * Takes the relay session's record out of the shared state and reports its length in whole seconds
 * to the relay.
 */
#include "session/session_exit.h"

#include <utility>

#include "session/relay_client.h"

namespace voxantra {

void report_session_end_before_exit(TranslateState& state, std::shared_ptr<HttpClient> http,
                                    std::chrono::milliseconds limit) {
  // The lock ends with this statement, before the report; the emptied slot makes a second call
  // return early.
  std::optional<RelaySession> record = std::exchange(*state.relay_session.lock(), std::nullopt);
  if (!record) return;
  const auto elapsed = std::chrono::steady_clock::now() - record->started_at;
  const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  report_session_end_now(*http, *record, *state.disconnect_reported, static_cast<std::uint64_t>(seconds), limit);
}

}  // namespace voxantra
