#include "base/off_thread.h"
#include "base/secret.h"
#include "net/http_client.h"

namespace voxantra {

boost::asio::awaitable<HttpResult> http_send(std::shared_ptr<HttpClient> client, HttpRequest request) {
  // Named locals, not temporaries of the awaited expression: GCC 12 mishandles such temporaries in coroutines.
  auto shared_request = std::make_shared<HttpRequest>(std::move(request));
  std::function<HttpResult()> work = [client = std::move(client), shared_request]() -> HttpResult {
    HttpResult result = client->perform(*shared_request);
    for (auto& header : shared_request->headers) wipe_secret(header.second);  // headers may carry credentials
    return result;
  };
  std::function<HttpResult(std::string)> no_thread = [](const std::string& reason) -> HttpResult {
    return make_err(HttpError{HttpError::Kind::Transfer, "cannot start the request's thread: " + reason});
  };
  HttpResult result = co_await off_thread<HttpResult>("http-request", std::move(work), std::move(no_thread));
  co_return result;
}

}  // namespace voxantra
