#pragma once
// The failure record the live model puts in a server message's `error` member.
#include <cstdint>
#include <optional>
#include <string>

namespace voxantra {

struct ServerError {
  std::optional<std::int64_t> code;
  std::optional<std::string> message;
  std::optional<std::string> status;
  friend bool operator==(const ServerError&, const ServerError&) = default;
};

}  // namespace voxantra
