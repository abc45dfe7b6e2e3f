/*
 * Carries one JSON request to the service and separates two kinds of failure. The outer error
 * means that no usable exchange took place: a refused address or a failed transfer. Once the
 * service has answered, the outer result succeeds and keeps the status, while an oversized or
 * unparsable body is an error inside JsonAnswer. Callers therefore check the outer result first,
 * then the body.
 */
#include "account/service_json.h"

#include "account/account_settings.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/log.h"

namespace voxantra {

boost::asio::awaitable<Result<JsonAnswer, std::string>> exchange_json(std::shared_ptr<HttpClient> client,
                                                                      HttpRequest request) {
  if (!is_allowed_service_url(request.url)) {
    co_return make_err("the address must be an https URL: " + logging::url_without_query(request.url));
  }
  request.max_body = kMaxJsonAnswer;  // an error answer's JSON is read as well: it may say why
  request.max_error_body = kMaxJsonAnswer;
  HttpResult sent = co_await http_send(std::move(client), std::move(request));
  JsonAnswer answer;
  const std::string too_large = "the answer is larger than " + size_text(kMaxJsonAnswer);
  // Too large still counts as an answer, so its status is kept; sign-in reports it as "Parse: the
  // answer is larger than 1 MiB".
  if (!sent && sent.error().kind == HttpError::Kind::TooLarge) {
    answer.status = sent.error().status;
    answer.body = make_err(too_large);
    co_return answer;
  }
  if (!sent) co_return make_err(std::move(sent).error().message);
  HttpResponse response = std::move(sent).value();
  answer.status = response.status;
  // A cut body is reported by its size, before the parser could blame the missing end.
  if (response.body_cut) {
    answer.body = make_err(too_large);
    co_return answer;
  }
  auto parsed = json::parse(body_text(response));
  if (parsed) {
    answer.body = std::move(parsed).value();
  } else {
    answer.body = make_err(parsed.error().message);
  }
  co_return answer;
}

HttpRequest json_post(std::string url, const json::Value& body, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json"}};
  request.body = json::write_sorted(body);
  request.timeout = timeout;
  return request;
}

// The pointer refers to text inside `v` and is valid only as long as `v` is neither changed nor
// destroyed.
const std::string* text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

}  // namespace voxantra
