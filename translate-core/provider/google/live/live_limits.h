#pragma once
// The time limits, thresholds and sizes of one live connection's loop, in one place. Tests compare the defaults
// against the written values and may shrink nothing: the loop reads time only through the injected clock.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace voxantra {

struct LiveLoopLimits {
  using ms = std::chrono::milliseconds;

  // Setup phase.
  ms setup_deadline{30'000};
  ms setup_frame_wait{5'000};

  // Streaming phase.
  ms silence_watchdog{60'000};
  ms tick{250};
  ms typed_text_write{10'000};
  ms image_write{30'000};
  ms short_write{5'000};  // clear-images text, end-of-audio after an image, nudge
  std::uint32_t lowest_input_rate = 16'000;

  // Cuts of logged texts.
  std::size_t setup_log_bytes = 500;
  std::size_t setup_frame_log_bytes = 400;
  std::size_t raw_frame_log_bytes = 300;
  std::size_t typed_text_log_chars = 80;

  // Voice-activity gate. The thresholds are compared as these doubles, just below 0.012 and 0.006.
  double loud_rms = 0.011999999638646841;
  double quiet_rms = 0.0059999998193234205;
  std::uint32_t onset_chunks = 3;
  std::uint32_t quiet_chunks_to_end = 30;
  std::uint32_t longest_speech_chunks = 6001;
  std::size_t pre_roll_chunks = 20;
  ms mic_hold{6'000};
  // While nobody speaks (the gate idle with no loud chunk pending, or the microphone muted), the source may gather
  // this much audio before it wakes the loop: the gate still sees every chunk, an onset is seen at most this much
  // later, and the silence goes out in fewer, fuller messages. From the first loud chunk on it wakes the loop for
  // every piece again.
  ms idle_audio_wake{40};
  std::uint64_t zeroed_log_every = 1000;

  // Tutor nudges.
  ms snapshot_period{1'000};
  ms model_silence_before_nudge{5'000};
  ms model_silence_after_question{7'000};
  ms question_wait{7'000};
  ms user_silence_before_nudge{5'000};
  ms nudge_spacing{6'000};
};

}  // namespace voxantra
