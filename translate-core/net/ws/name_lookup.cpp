/*
 * Turns a host name into numeric address texts with getaddrinfo, and lets a coroutine wait for
 * such a blocking lookup only until a deadline. Failures and the time-out come back as error texts
 * in the same Result.
 */
#include "net/ws/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

#include "base/answer_until.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
using Answer = Result<std::vector<std::string>, std::string>;

}  // namespace

Answer system_name_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) return make_err(std::string(::gai_strerror(rc)));
  // Owns the list only after the error check, since a failed call returns none to free.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(found, &::freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    // inet_ntop needs the address field inside the family's own struct; any other family leaves
    // raw null and is skipped.
    if (a->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (raw && ::inet_ntop(a->ai_family, raw, text, sizeof text)) addresses.emplace_back(text);
  }
  if (addresses.empty()) return make_err(std::string("no address for the host"));
  return addresses;
}

asio::awaitable<Answer> lookup_until(NameLookup lookup, std::string host,
                                     std::chrono::steady_clock::time_point deadline) {
  // Named locals: GCC 12 mishandles temporaries inside an awaited expression.
  std::function<Answer()> work = [lookup = std::move(lookup), host = std::move(host)] { return lookup(host); };
  std::function<Answer(std::string)> no_thread = [](const std::string& reason) {
    return Answer(make_err("name lookup: " + reason));
  };
  std::optional<Answer> answer =
      co_await answer_until<Answer>("name-lookup", std::move(work), std::move(no_thread), deadline);
  // An empty optional means the deadline passed; a lookup that failed in time is a filled one
  // holding its error.
  if (answer) co_return std::move(*answer);
  co_return make_err(std::string(kLookupTimedOut));
}

}  // namespace voxantra
