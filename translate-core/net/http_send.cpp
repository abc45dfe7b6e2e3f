#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>
#include <thread>

#include "base/secret.h"
#include "base/thread.h"
#include "net/http_client.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;

// One request in flight: its thread, and the completion that resumes the caller on its own executor. The
// completion joins the thread (which has nothing left to do by then but return).
template <class Handler>
struct InFlight {
  using Work = asio::executor_work_guard<asio::associated_executor_t<Handler>>;

  explicit InFlight(Handler h) : handler(std::move(h)), work(asio::get_associated_executor(*handler)) {}
  ~InFlight() {
    if (thread.joinable()) thread.detach();  // only when the completion never ran (its executor went away)
  }

  void complete(std::shared_ptr<InFlight> self, HttpResult result) {
    auto executor = work.get_executor();
    asio::post(executor, [self = std::move(self), result = std::move(result)]() mutable {
      {
        std::lock_guard lock(self->mutex);  // the starter has stored the thread
        if (self->thread.joinable() && self->thread.get_id() != std::this_thread::get_id()) self->thread.join();
      }
      auto h = std::move(*self->handler);
      self->handler.reset();
      self->work.reset();
      std::move(h)(std::move(result));
    });
  }

  std::mutex mutex;
  std::thread thread;
  std::optional<Handler> handler;
  Work work;
};

}  // namespace

asio::awaitable<HttpResult> http_send(std::shared_ptr<HttpClient> client, HttpRequest request) {
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(HttpResult)>(
      [](auto handler, std::shared_ptr<HttpClient> client, HttpRequest request) {
        auto flight = std::make_shared<InFlight<decltype(handler)>>(std::move(handler));
        std::lock_guard lock(flight->mutex);
        try {
          flight->thread = std::thread([flight, client = std::move(client), request = std::move(request)]() mutable {
            set_current_thread_name("http-request");
            HttpResult result = client->perform(request);
            client.reset();
            for (auto& header : request.headers) wipe_secret(header.second);  // headers may carry credentials
            flight->complete(flight, std::move(result));
          });
        } catch (const std::system_error& e) {
          flight->complete(flight, make_err(HttpError{HttpError::Kind::Transfer,
                                                      std::string("cannot start the request's thread: ") + e.what()}));
        }
      },
      asio::use_awaitable, std::move(client), std::move(request));
}

}  // namespace voxantra
