#pragma once
#include <chrono>
#include <string>

namespace voxantra {

// The relay session of the running session: where to report its end and with which key.
struct RelaySession {
  std::string base_url;
  std::string bearer_key;
  std::string session_id;
  std::chrono::steady_clock::time_point started;
};

// What the next session needs to resume the previous one.
struct ResumeRecord {
  std::string relay_session_id;
  std::string live_key;
  std::string resumption_handle;
};

}  // namespace voxantra
