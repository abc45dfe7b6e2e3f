/*
 * Samples the session's shared cells in one coroutine and turns each sample into an event for the
 * page. A pass first checks whether to end, then reads the levels, the queued playback and the
 * received speech, emits them, asks the input for a notice and sleeps on a timer. The cells are
 * filled elsewhere; the loop itself writes just the playback-idle flag.
 */
#include "engine/audio_level_loop.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.h"
#include "shell/page_events.h"

namespace voxantra {

namespace {
constexpr std::uint32_t kLevelTraceEvery = 12;  // about once a second
}  // namespace

boost::asio::awaitable<void> audio_level_loop(AudioLevelInputs in) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  for (std::uint32_t pass = 0;; ++pass) {
    // A flag raised during the wait is seen here when the timer expires, so the task can end up to
    // a full period later.
    if (in.input_stop->load()) co_return;
    // A wait that completed just as the session cancelled the task still reports nothing more.
    auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return;
    const float input = in.input_level->load();
    const float output = in.output_level->load();
    // Without a player the count is 0, which sets the idle flag to true.
    const std::uint64_t buffered = in.player ? in.player->buffered_ms() : 0;
    (void)in.playback_idle->exchange(buffered == 0);
    const std::uint64_t total = in.audio_total_ms->load();
    (void)in.events->emit(page_events::kAudioLevel.name, json::Value(json::Object{{"input", json::Value(input)},
                                                                                  {"output", json::Value(output)},
                                                                                  {"buffer_ms", json::Value(buffered)},
                                                                                  {"total_ms", json::Value(total)}}));
    if (in.input_notice) {
      if (auto notice = in.input_notice())
        (void)in.events->emit(page_events::kEngineError.name, json::Value(std::move(*notice)));
    }
    // Passes 0, 12 and 24 are traced, 960 ms apart at the default 80 ms period, plus the passes'
    // own time.
    if (pass % kLevelTraceEvery == 0) {
      VOX_LOG_TRACE(logging::target::kApp, "[LVL] t={}ms input={:.3f} output={:.3f} buffer_ms={} total_ms={}", total,
                    input, output, buffered, total);
    }
    timer.expires_after(in.period);
    co_await timer.async_wait(boost::asio::use_awaitable);  // a cancelled wait ends the task
  }
}

}  // namespace voxantra
