#include "provider/google/live/source_waits.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <exception>

namespace voxantra {

namespace asio = boost::asio;

namespace {

enum Source : std::size_t { kServer, kAudio, kImages, kTexts, kDeadline, kSources };

// Whether the running wait was abandoned (cancelled by `stop`).
bool abandoned(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

struct SourceWaits::State {
  explicit State(const asio::any_io_executor& ex) : executor(ex), wakeup(ex) {}

  struct Wait {
    bool running = false;
    asio::cancellation_signal cancel;
  };

  asio::any_io_executor executor;
  asio::steady_timer wakeup;  // the loop's wait: never expires, cancelled by every wait that finishes
  bool woken = false;         // a wait finished since the loop's last wake
  std::array<Wait, kSources> waits;
  std::optional<WireFrame> frame;
  std::optional<std::optional<PcmChunk>> audio;
  std::optional<std::optional<SharedImage>> image;
  std::optional<std::optional<std::string>> text;

  template <class Body>
  static void start(const std::shared_ptr<State>& self, Source source, Body body) {
    Wait& wait = self->waits[source];
    wait.running = true;
    asio::co_spawn(self->executor, std::move(body),
                   asio::bind_cancellation_slot(wait.cancel.slot(), [self, source](const std::exception_ptr&) {
                     self->waits[source].running = false;
                     self->woken = true;
                     self->wakeup.cancel();
                   }));
  }

  bool running(Source source) const { return waits[source].running; }
};

SourceWaits::SourceWaits(const asio::any_io_executor& executor) : state_(std::make_shared<State>(executor)) {}

SourceWaits::~SourceWaits() {
  for (auto& wait : state_->waits) {
    if (wait.running) wait.cancel.emit(asio::cancellation_type::terminal);
  }
}

std::optional<WireFrame>& SourceWaits::frame() { return state_->frame; }
std::optional<std::optional<PcmChunk>>& SourceWaits::audio() { return state_->audio; }
std::optional<std::optional<SharedImage>>& SourceWaits::image() { return state_->image; }
std::optional<std::optional<std::string>>& SourceWaits::text() { return state_->text; }

void SourceWaits::watch_server(const std::shared_ptr<ServerQueue>& server) {
  if (state_->running(kServer) || state_->frame) return;
  State::start(state_, kServer, [s = state_, server]() -> asio::awaitable<void> {
    auto frame = co_await server->pop();  // none when abandoned
    if (frame) s->frame = std::move(*frame);
  });
}

void SourceWaits::watch_audio(AudioSource& source) {
  if (state_->running(kAudio) || state_->audio) return;
  // A chunk that is there already lands in the slot at once: no wait to start, finish and wake the loop for it.
  if (auto ready = source.ready_chunk()) {
    state_->audio = std::move(ready);
    return;
  }
  State::start(state_, kAudio, [s = state_, &source]() -> asio::awaitable<void> {
    std::optional<PcmChunk> chunk;
    try {
      chunk = co_await source.next_chunk();
    } catch (const boost::system::system_error&) {
      co_return;  // an abandoned wait of a source that reports it by throwing
    }
    // A source may answer an abandoned call with none; only an unabandoned none is the end of the input.
    if (!chunk && abandoned(co_await asio::this_coro::cancellation_state)) co_return;
    s->audio = std::move(chunk);
  });
}

namespace {

template <class T>
asio::awaitable<std::optional<std::optional<T>>> receive_from(ChannelReceiver<T>& receiver) {
  auto value = co_await receiver.receive();
  // A value, or the channel's closing; an abandoned receive (which also answers none) delivers nothing.
  if (!value && abandoned(co_await asio::this_coro::cancellation_state)) co_return std::nullopt;
  co_return std::optional<std::optional<T>>(std::move(value));
}

}  // namespace

void SourceWaits::watch_images(ChannelReceiver<SharedImage>& images) {
  if (state_->running(kImages) || state_->image) return;
  State::start(state_, kImages, [s = state_, &images]() -> asio::awaitable<void> {
    if (auto got = co_await receive_from(images)) s->image = std::move(*got);
  });
}

void SourceWaits::watch_texts(ChannelReceiver<std::string>& texts) {
  if (state_->running(kTexts) || state_->text) return;
  State::start(state_, kTexts, [s = state_, &texts]() -> asio::awaitable<void> {
    if (auto got = co_await receive_from(texts)) s->text = std::move(*got);
  });
}

void SourceWaits::watch_deadline(LoopTimer& timer, Clock::time_point deadline) {
  if (state_->running(kDeadline)) return;
  State::start(state_, kDeadline,
               [&timer, deadline]() -> asio::awaitable<void> { co_await timer.wait_until(deadline); });
}

asio::awaitable<void> SourceWaits::next_wake() {
  auto s = state_;
  if (!s->woken) {
    s->wakeup.expires_at(asio::steady_timer::time_point::max());
    (void)co_await s->wakeup.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  s->woken = false;
}

asio::awaitable<void> SourceWaits::stop() {
  auto s = state_;
  for (auto& wait : s->waits) {
    if (wait.running) wait.cancel.emit(asio::cancellation_type::terminal);
  }
  for (;;) {
    bool any = false;
    for (const auto& wait : s->waits) any = any || wait.running;
    if (!any) break;
    s->wakeup.expires_at(asio::steady_timer::time_point::max());
    (void)co_await s->wakeup.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  s->woken = false;
}

}  // namespace voxantra
