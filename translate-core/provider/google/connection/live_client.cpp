/*
 * Turns the host setting and the key into one address text, parses it, and keeps the parts a
 * connection needs: the name to look up, the Host header text, an optional port and the request
 * target. The parsed URL is a view into the text that holds the key, so the parts are copied out
 * before that text is overwritten. The logged form is made from the address before the key is
 * added.
 */
#include "provider/google/connection/live_client.h"

#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cstdlib>

#include "base/log.h"

namespace voxantra {

LiveEndpoint LiveEndpoint::from_environment() {
  LiveEndpoint e;
  if (const char* host = std::getenv(kLiveHostVariable); host && *host) e.host = host;
  return e;
}

std::string encode_query_component(std::string_view text) {
  return boost::urls::encode(text, boost::urls::unreserved_chars);
}

Result<LiveClient, CoreError> LiveClient::create(std::string_view key, LiveEndpoint endpoint) {
  std::string base = "wss://" + endpoint.host + std::string(kLivePath);
  std::string text = base + "?key=" + encode_query_component(key);
  VOX_LOG_DEBUG(logging::target::kGoogleClient, "[Voxantra] new() WS URL = {}", logging::url_without_query(base));

  auto parsed = boost::urls::parse_absolute_uri(text);
  // Wipe the text that held the key before it is released, whatever the outcome.
  auto wipe = [](std::string& s) { std::fill(s.begin(), s.end(), '\0'); };
  if (!parsed) {
    wipe(text);
    return make_err(CoreError::network(parsed.error().message()));
  }
  const auto& url = *parsed;
  if (url.host().empty()) {
    wipe(text);
    return make_err(CoreError::network("empty host"));
  }
  LiveClient client;
  if (url.has_port()) {
    auto digits = url.port();
    // A bare colon as in "host:" counts as 65536 and is refused below. Digits too large for the
    // type make strtoul return its maximum, so they are refused too, as is 99999.
    unsigned long value = digits.empty() ? 65536 : std::strtoul(std::string(digits).c_str(), nullptr, 10);
    if (value > 65535) {
      wipe(text);
      return make_err(CoreError::network("invalid port number"));
    }
    client.port_ = static_cast<std::uint16_t>(value);
  }
  // The address form drops the brackets: "[::1]:9443" gives "::1" here.
  client.host_ = std::string(url.encoded_host_address());
  client.host_for_header_ = std::string(url.encoded_host());  // an IPv6 address keeps its brackets here
  client.target_ = std::string(url.encoded_path()) + "?" + std::string(url.encoded_query());
  client.url_for_log_ = logging::url_without_query(base);
  client.ca_pem_ = std::move(endpoint.ca_pem);
  wipe(text);
  return client;
}

LiveClient::~LiveClient() { std::fill(target_.begin(), target_.end(), '\0'); }

std::string LiveClient::host_header() const {
  if (!port_) return host_for_header_;
  return host_for_header_ + ":" + std::to_string(*port_);
}

}  // namespace voxantra
