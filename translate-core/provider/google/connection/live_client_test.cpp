/*
 * Checks how a host setting and a key become the parts of a LiveClient, which settings are
 * refused, and that the key stays out of the log. It also checks which response header values are
 * masked for logging. No connection is opened: the clients are only built and their accessors
 * read.
 */
#include "provider/google/connection/live_client.h"

#include <gtest/gtest.h>

#include "base/log.h"
#include "base/testing/log_capture.h"
#include "provider/google/connection/connect_live.h"

namespace voxantra {
namespace {

LiveEndpoint endpoint(std::string host) {
  LiveEndpoint e;
  e.host = std::move(host);
  return e;
}

TEST(LiveClient, AddressHostAndTarget) {
  struct Case {
    std::string setting;
    std::string key;
    std::string host;  // for name lookup and the certificate check
    std::string host_header;
    std::uint16_t port;
    std::string query;
  };
  const std::string real(kDefaultLiveHost);
  // The second key holds characters with a meaning in a query; unescaped, '&' would start a new
  // parameter and '#' would end the query. The third is one two-byte UTF-8 character, which is
  // encoded byte by byte. The rows without a port expect 443 but no port in the Host header.
  const Case cases[] = {
      {real, "AIza-simple_key.1~", real, real, 443, "key=AIza-simple_key.1~"},
      {"127.0.0.1:8443", "a&b=c#d+e f/g?", "127.0.0.1", "127.0.0.1:8443", 8443, "key=a%26b%3Dc%23d%2Be%20f%2Fg%3F"},
      {"localhost", "\xc3\xa9", "localhost", "localhost", 443, "key=%C3%A9"},
      {"[::1]:9443", "k", "::1", "[::1]:9443", 9443, "key=k"},
  };
  for (const auto& c : cases) {
    auto client = LiveClient::create(c.key, endpoint(c.setting));
    ASSERT_TRUE(client.ok()) << c.setting;
    EXPECT_EQ(client->host(), c.host);
    EXPECT_EQ(client->host_header(), c.host_header);
    EXPECT_EQ(client->port(), c.port);
    EXPECT_EQ(client->target(), std::string(kLivePath) + "?" + c.query);
    EXPECT_EQ(client->url_without_query(), "wss://" + c.setting + std::string(kLivePath));
  }
}

TEST(LiveClient, UnparsableAddressIsANetworkError) {
  // The three settings fail at different steps: 99999 is above 65535, the space breaks the URL
  // grammar, and the empty host parses but is refused afterwards.
  for (const char* host : {"127.0.0.1:99999", "exa mple.com", ""}) {
    auto client = LiveClient::create("k", endpoint(host));
    ASSERT_FALSE(client.ok()) << host;
    EXPECT_EQ(client.error().kind(), CoreError::Kind::Network);
  }
  EXPECT_EQ(LiveClient::create("k", endpoint("127.0.0.1:99999")).error().payload(), "invalid port number");
}

TEST(LiveClient, HostComesFromTheSetting) {
  ::setenv(kLiveHostVariable, "127.0.0.1:4443", 1);
  EXPECT_EQ(LiveEndpoint::from_environment().host, "127.0.0.1:4443");
  ::unsetenv(kLiveHostVariable);
  EXPECT_EQ(LiveEndpoint::from_environment().host, kDefaultLiveHost);
}

TEST(LiveClient, KeyNeverLogged) {
  std::string text;
  // The capture lives only inside this lambda, so its text is copied out before it goes. Trace
  // level lets the debug line with the address through.
  auto client = [&] {
    testing::LogCapture log(spdlog::level::trace);
    auto created = LiveClient::create("SECRET-KEY-123", endpoint("127.0.0.1:1"));
    text = log.text();
    return created;
  }();
  ASSERT_TRUE(client.ok());
  EXPECT_NE(text.find("[Voxantra] new() WS URL = wss://127.0.0.1:1/ws/"), std::string::npos) << text;
  EXPECT_EQ(text.find("SECRET"), std::string::npos);
}

TEST(HeaderLogValue, CredentialsMaskedUnprintableShownAsQuestionMark) {
  // One byte outside the printable range replaces the whole value with a single "?", while a tab
  // is kept. The bell value is split in two literals because "\x07b" would be read as one longer
  // hex escape.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"Server", "fake/1.0", "fake/1.0"},
      {"Content-Type", "text/plain;\tcharset=utf-8", "text/plain;\tcharset=utf-8"},
      {"Set-Cookie", "sid=abc", "[redacted]"},
      {"set-cookie2", "x", "[redacted]"},
      {"WWW-Authenticate", "Bearer realm=x", "[redacted]"},
      {"X-Goog-Api-Key", "k", "[redacted]"},
      {"X-Note", "caf\xc3\xa9", "?"},
      {"X-Bell",
       "a\x07"
       "b",
       "?"},
  };
  for (auto [name, value, shown] : cases) EXPECT_EQ(header_log_value(name, value), shown) << name;
}

}  // namespace
}  // namespace voxantra
