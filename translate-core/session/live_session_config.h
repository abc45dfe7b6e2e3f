#pragma once
// What the session engine hands the live model client for one session.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace voxantra {

struct LiveSessionConfig {
  std::string source_language;                 // (1) handed to the setup builder, which ignores it
  std::string target_language;                 // (2) not read by the live model client
  std::string system_prompt;                   // (3) the tutor prompt, possibly empty
  std::string voice_name;                      // (4) empty means the default voice
  std::vector<std::string> response_modalities;  // (5) not read by the live model client
  std::optional<std::string> seed_text;        // (6) sent instead of the greeting when present
  std::optional<std::string> resumption_handle;  // (7) first handle of the provider run
  std::shared_ptr<std::atomic<bool>> gate_reset;    // (8) raised by interrupt_speech
  std::shared_ptr<std::atomic<bool>> hold_release;  // (9) playback idle, only read
  std::uint32_t input_rate = 16000;            // (10) not read by the live model client
  bool reserved = false;                       // (11) not read
  bool agent = false;                          // (12) not read by the live model client
  bool nudges = true;                          // (13)
};

}  // namespace voxantra
