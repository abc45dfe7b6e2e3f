#pragma once
#include <chrono>
#include <string>

#include "base/secret.h"

namespace voxantra {

// The relay session of the running session: where to report its end and with which key.
struct RelaySession {
  std::string session_id;
  std::string bearer_key;  // the user's API key; wiped when the record goes
  std::string base_url;
  std::chrono::steady_clock::time_point started_at;

  ~RelaySession() { wipe_secret(bearer_key); }
};

// What the next session needs to resume the previous one.
struct ResumeRecord {
  std::string live_key;    // wiped when the record goes
  std::string session_id;  // the relay session the key belongs to
  std::string resumption_handle;

  ~ResumeRecord() {
    wipe_secret(live_key);
    wipe_secret(resumption_handle);
  }
};

}  // namespace voxantra
