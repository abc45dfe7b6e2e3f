// The application's run time ending (the window closed) while a request it started still runs off thread.
#include "commands/async_runtime.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/testing/thread_watch.h"
#include "net/http_client.h"
#include "net/testing/fake_https_server.h"

namespace voxantra {
namespace {

using namespace std::chrono_literals;

using testing::thread_named;
using testing::wait_until;

TEST(AsyncRuntime, GoesWhileARequestIsInFlightAndTheRequestsEndTouchesNothing) {
  testing::FakeHttpsServer server;
  testing::HttpReply slow = testing::HttpReply::text(200, "late");
  slow.delay_before_head = 300ms;
  server.queue("GET", "/slow", slow);
  std::atomic<bool> resumed{false};
  {
    AsyncRuntime runtime(2);
    HttpClientOptions options;
    options.ca_pem = server.ca_pem();
    HttpRequest request;
    request.url = server.base_url() + "/slow";
    request.timeout = 20s;
    boost::asio::co_spawn(
        runtime.executor(),
        [&resumed, client = make_http_client(options), request]() -> boost::asio::awaitable<void> {
          (void)co_await http_send(client, request);
          resumed = true;
        },
        boost::asio::detached);
    ASSERT_TRUE(server.wait_for([](const auto& requests) { return !requests.empty(); }));
  }  // the run time goes with the answer still 300 ms away
  ASSERT_TRUE(wait_until([] { return !thread_named("http-request"); }));
  EXPECT_FALSE(resumed);
}

}  // namespace
}  // namespace voxantra
