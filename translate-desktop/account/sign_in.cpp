/*
 * Obtains the user's API key by one of two coroutines, both built on exchange_json. The browser
 * flow creates a session, hands the page address to the opener and then polls the same session
 * path with the code until a final answer or the poll limit. The e-mail flow is a single exchange.
 * Neither looks at the HTTP status: the members of the JSON body decide, and the start of the
 * error text ("Network", "Connection", "Parse") tells which stage failed.
 */
#include "account/sign_in.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "account/service_json.h"
#include "base/log.h"
#include "base/secret.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kSessionPath = "/api/customer/desktop-session";
constexpr std::string_view kLoginPath = "/api/customer/desktop-login";

std::shared_ptr<HttpClient> client_for(const AccountSettings& s) {
  HttpClientOptions options;
  options.ca_pem = s.ca_pem;
  return make_http_client(std::move(options));
}

// A key only counts when it is a text with something in it.
const std::string* key_at(const json::Value& v, std::string_view outer, std::string_view inner) {
  // An empty `outer` looks in `v` itself, as for a poll answer; "apiKey" looks one object deeper,
  // as for the e-mail answer.
  const json::Value* holder = outer.empty() ? &v : v.find(outer);
  if (!holder) return nullptr;
  const std::string* key = text_member(*holder, inner);
  return key && !key->empty() ? key : nullptr;
}

}  // namespace

std::string sign_in_page_url(std::string_view base, std::string_view code) {
  // The code "a&b#c" becomes "a%26b%23c"; left as it is, "&" would start a new parameter and "#"
  // would cut the rest off as a fragment.
  return std::string(base) + "/signin?redirect=/auth/desktop?code=" + percent_encode_component(code) +
         "&product=" + std::string(kProductSlug);
}

std::string sign_in_poll_url(std::string_view base, std::string_view code) {
  return std::string(base) + std::string(kSessionPath) + "?code=" + percent_encode_component(code);
}

// The settings are shared and the opener is taken by value because the coroutine uses them after
// suspensions, when the caller's own objects may be gone.
asio::awaitable<KeyResult> desktop_browser_auth(std::shared_ptr<const AccountSettings> settings, UrlOpener open_url) {
  const std::string base = service_base(settings->service_base_url);
  auto client = client_for(*settings);

  json::Value body = json::object();
  body.add("productSlug", std::string(kProductSlug));
  HttpRequest create = json_post(base + std::string(kSessionPath), body, settings->browser_timeout);
  auto created = co_await exchange_json(client, std::move(create));
  if (!created) co_return make_err("Network: " + created.error());
  if (!created->body) co_return make_err("Parse: " + created->body.error());
  const std::string* code_text = text_member(created->body.value(), "code");
  if (!code_text) co_return make_err(std::string("Server error"));
  const std::string code = *code_text;

  const std::string page = sign_in_page_url(base, code);
  // A missing opener is turned into an ordinary failure. Either way the failure is only logged and
  // polling goes on, since the session already exists at the service.
  auto opened = open_url ? open_url(page) : Status<std::string>(make_err(std::string("no browser handler")));
  if (!opened) {
    // The handler's text may repeat the address; the code in its query stays out of the log.
    const std::string shown = logging::url_without_query(page);
    std::string why = opened.error();
    // Each occurrence of the full address is replaced, and the search resumes behind the text just
    // inserted.
    for (auto at = why.find(page); at != std::string::npos; at = why.find(page, at + shown.size())) {
      why.replace(at, page.size(), shown);
    }
    VOX_LOG_ERROR(logging::target::kCommands, "[AUTH] Could not open the sign-in page {}: {}", shown, why);
  }

  asio::steady_timer timer(co_await asio::this_coro::executor);
  // Each turn waits before it asks, so the first poll comes one interval after the page was
  // opened. Failed polls count as well, which bounds the loop even if the service never gives a
  // usable answer; their own duration adds to the total wait.
  for (int polls = 0; polls < settings->poll_limit; ++polls) {
    timer.expires_after(settings->poll_interval);
    co_await timer.async_wait(asio::use_awaitable);
    HttpRequest poll;
    poll.url = sign_in_poll_url(base, code);
    poll.headers = {{"Accept", "application/json"}};
    poll.timeout = settings->browser_timeout;
    auto answer = co_await exchange_json(client, std::move(poll));
    if (!answer || !answer->body) continue;  // a failed poll only uses up its turn
    const json::Value& v = answer->body.value();
    const std::string* status = text_member(v, "status");
    if (!status) continue;
    if (*status == "authorized") {
      const std::string* key = key_at(v, "", "fullKey");
      // An authorized answer is final: without a usable key the flow ends here instead of polling
      // again.
      if (!key) co_return make_err(std::string("Server error"));
      co_return std::string(*key);
    }
    // Other texts, such as "pending", lead to the next turn.
    if (*status == "expired") co_return make_err(std::string("Session expired"));
  }
  co_return make_err(std::string("Timed out"));
}

asio::awaitable<KeyResult> desktop_email_login(std::shared_ptr<const AccountSettings> settings, std::string email,
                                               std::string password) {
  const std::string base = service_base(settings->service_base_url);
  json::Value body = json::object();
  body.add("email", email).add("password", password).add("productSlug", std::string(kProductSlug));
  // Wiped only after the body has taken its copy; done earlier, the request would carry no
  // password.
  wipe_secret(password);
  HttpRequest request = json_post(base + std::string(kLoginPath), body, settings->email_timeout);
  auto answer = co_await exchange_json(client_for(*settings), std::move(request));
  if (!answer) co_return make_err("Connection: " + answer.error());
  if (!answer->body) co_return make_err("Parse: " + answer->body.error());
  const json::Value& v = answer->body.value();
  // The key is looked for first, so an answer with both a key and an "error" member signs in. An
  // empty or non-text key counts as none and falls through to the error text.
  if (const std::string* key = key_at(v, "apiKey", "fullKey")) co_return std::string(*key);
  // The service chooses the length of this text, so only an excerpt is passed on.
  if (const std::string* error = text_member(v, "error")) co_return make_err(quoted_excerpt(*error));
  co_return make_err(std::string("Invalid credentials"));
}

}  // namespace voxantra
