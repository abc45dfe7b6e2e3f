#pragma once
// Name lookup that a time limit can leave behind. getaddrinfo cannot be interrupted, and the run time's own
// resolver runs it on a thread that the run time joins when it shuts down: a silent name server would hold a
// connection attempt past its limit and the end of a session after it. Here every lookup runs on a detached thread
// of its own; when the limit runs out the waiting side goes on without it, and the thread, once its lookup returns,
// finds nobody to tell and ends.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace voxantra {

// The addresses of a host (numeric texts), or the resolver's description of the failure. Runs on a thread of its
// own and may block for as long as the system lets it.
using NameLookup = std::function<Result<std::vector<std::string>, std::string>(const std::string& host)>;

// The system's resolver (getaddrinfo, IPv4 and IPv6, stream sockets).
Result<std::vector<std::string>, std::string> system_name_lookup(const std::string& host);

inline constexpr std::string_view kLookupTimedOut = "Connection timed out";

// Runs `lookup` for `host` on a new thread and waits for its answer until `deadline`; later than that it answers
// kLookupTimedOut. Neither the wait nor the run time's shutdown ever waits for the thread.
boost::asio::awaitable<Result<std::vector<std::string>, std::string>> lookup_until(
    NameLookup lookup, std::string host, std::chrono::steady_clock::time_point deadline);

}  // namespace voxantra
