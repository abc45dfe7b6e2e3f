#include "engine/live_session_service.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>

#include "base/secret.h"
#include "engine/child_task.h"
#include "engine/session_inbox.h"
#include "provider/google/live/start_provider.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;

template <class T>
void withdraw_if_ours(const Shared<std::optional<std::shared_ptr<ChannelSender<T>>>>& slot,
                      const std::shared_ptr<ChannelSender<T>>& ours) {
  auto held = slot.lock();
  if (*held && held->value() == ours) held->reset();
}

// An image a command sent while the client was ending would otherwise be lost: the newest such image goes where an
// image sent without a session goes. The greeting and the watcher's frames belonged to this session only.
void park_unreceived(const TranslateState& state, std::vector<SharedImage> left) {
  auto newest = std::find_if(left.rbegin(), left.rend(), [](const SharedImage& i) { return i.clear_previous; });
  if (newest == left.rend()) return;
  auto sender = state.image_sender.lock();
  if (*sender && (**sender)->try_send(std::move(*newest))) return;
  state.pending_capture.set(std::move(*newest));
}

}  // namespace

asio::awaitable<SessionResult> serve_live_session(LiveSessionRequest request, const TranslateState& state,
                                                  const EngineServices& services) {
  auto ex = co_await asio::this_coro::executor;

  LiveProvider provider(request.live_key);
  wipe_secret(request.live_key);
  SessionInbox<SharedImage> images(ex);
  SessionInbox<std::string> texts(ex);

  // The picture is made before the handover so no lock is held while it is encoded.
  std::optional<std::string> greeting = services.greeting_image ? services.greeting_image() : std::nullopt;
  {
    // One critical section, in the order image sharing takes these locks: an image parked by a command either
    // reaches this session first or waits for the next one, never neither.
    auto sender_slot = state.image_sender.lock();
    {
      auto pending = state.pending_capture.lock();
      if (*pending) (void)images.sender()->try_send(std::move(**pending));
      pending->reset();
    }
    if (greeting)
      (void)images.sender()->try_send(SharedImage{std::move(*greeting), std::string(kGreetingInstruction), false});
    *sender_slot = images.sender();
  }
  state.text_sender.set(texts.sender());

  auto model_turn_active = std::make_shared<std::atomic<bool>>(false);
  ScreenWatch watch{services.limits.screen_watch_period, images.sender(), state.auto_share_screen, model_turn_active};
  ChildTask watcher(ex, services.screen_watcher(std::move(watch)));

  provider.set_image_receiver(images.lend_receiver());
  provider.set_text_receiver(texts.lend_receiver());
  EventCallback forward = [model_turn_active, callback = request.callback](EngineEvent event) {
    track_model_turn(*model_turn_active, *callback, std::move(event));
  };

  ProviderOptions options = services.provider_options ? services.provider_options() : ProviderOptions{};
  SessionResult result = co_await start_provider(provider, *request.source, std::move(request.config),
                                                 std::move(forward), request.stop_flag, std::move(options));

  // The senders go before the channels close, so a command either still delivers or finds no session.
  co_await watcher.stop();
  withdraw_if_ours(state.image_sender, images.sender());
  withdraw_if_ours(state.text_sender, texts.sender());
  std::vector<SharedImage> unreceived = co_await images.close_and_collect();
  park_unreceived(state, std::move(unreceived));
  (void)co_await texts.close_and_collect();
  co_return result;
}

}  // namespace voxantra
