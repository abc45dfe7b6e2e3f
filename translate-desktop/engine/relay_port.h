#pragma once
// What a session run needs of the relay: the connect request that trades the user's API key for a relay session id
// and a live-model key, and the disconnect request that reports the seconds used. One port per session run.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace voxantra {

struct RelayGrant {
  std::string session_id;
  std::string live_key;
};

class RelayPort {
 public:
  virtual ~RelayPort() = default;
  // The relay's answer, or the error message shown to the user as it stands.
  virtual boost::asio::awaitable<Result<RelayGrant, std::string>> connect(const std::string& server_url,
                                                                          const std::string& api_key,
                                                                          const std::string& platform) = 0;
  // Its outcome is of no interest: the session ends either way.
  virtual boost::asio::awaitable<void> disconnect(const std::string& relay_base, const std::string& api_key,
                                                  const std::string& session_id, std::uint64_t seconds) = 0;
};

// Builds the relay client of one session run.
using RelayFactory = std::function<std::unique_ptr<RelayPort>()>;

}  // namespace voxantra
