#pragma once
// One JSON exchange with the maker's service: the address checked (https, or http on the loopback), the answer's
// body read up to 1 MiB and parsed as JSON text.
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "base/json_value.h"
#include "base/result.h"
#include "net/http_client.h"

namespace voxantra {

inline constexpr std::size_t kMaxJsonAnswer = 1 << 20;

struct JsonAnswer {
  int status = 0;
  // The parsed body, or the reader's description of why it is not JSON.
  Result<json::Value, std::string> body = make_err(std::string());
};

// The error is the client's description of a failed exchange (no query, no body in it).
boost::asio::awaitable<Result<JsonAnswer, std::string>> exchange_json(std::shared_ptr<HttpClient> client,
                                                                      HttpRequest request);

// A POST with a JSON body (members written in ascending key order).
HttpRequest json_post(std::string url, const json::Value& body, std::chrono::milliseconds timeout);

// The text at `key` of an object, or none when absent or not a text.
const std::string* text_member(const json::Value& v, std::string_view key);

}  // namespace voxantra
