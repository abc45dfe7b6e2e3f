#pragma once
// Test support: the frequency and amplitude of a steady tone, and pulls of one chunk from an AudioSource.
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_source.h"

namespace voxantra::testing {

struct Tone {
  double frequency = 0;  // Hz, from the median spacing of the rising zero crossings
  double amplitude = 0;  // peak, from the RMS (sqrt 2 x RMS)
};

// The median spacing of the crossings, not their count over the span: a recording taken on a loaded machine may hold
// an underrun (a stretch of silence, or a jump), which adds one odd period but does not change the tone's pitch.
inline Tone measure_tone(std::span<const float> x, double rate) {
  Tone t;
  double sum = 0;
  for (float v : x) sum += double(v) * v;
  if (x.empty()) return t;
  t.amplitude = std::sqrt(2.0 * sum / double(x.size()));
  std::vector<double> periods;
  double last = -1;
  for (std::size_t k = 1; k < x.size(); ++k) {
    if (x[k - 1] < 0 && x[k] >= 0) {
      double pos = double(k - 1) + double(-x[k - 1]) / double(x[k] - x[k - 1]);
      if (last >= 0) periods.push_back(pos - last);
      last = pos;
    }
  }
  if (periods.empty()) return t;
  auto mid = periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2);
  std::nth_element(periods.begin(), mid, periods.end());
  t.frequency = rate / *mid;
  return t;
}

inline std::vector<float> i16_bytes_to_floats(std::span<const std::uint8_t> bytes) {
  std::vector<float> out(bytes.size() / 2);
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::int16_t s;
    std::memcpy(&s, bytes.data() + 2 * k, 2);
    out[k] = float(s) / 32768.0f;
  }
  return out;
}

// Runs one `next_chunk` to completion on a private run time.
inline std::optional<PcmChunk> pull_chunk(AudioSource& source) {
  boost::asio::io_context ctx;
  std::optional<PcmChunk> out;
  boost::asio::co_spawn(
      ctx, [&]() -> boost::asio::awaitable<void> { out = co_await source.next_chunk(); }, boost::asio::detached);
  ctx.run();
  return out;
}

// One `next_chunk` that may not wait: the chunk when the source has one ready, the end of the input, or (when it
// would have to wait) an empty chunk, the call then being abandoned.
inline std::optional<PcmChunk> take_ready_chunk(AudioSource& source) {
  boost::asio::io_context ctx;
  boost::asio::cancellation_signal abandon;
  std::optional<PcmChunk> out;
  bool done = false;
  bool abandoned = false;
  boost::asio::co_spawn(
      ctx,
      [&]() -> boost::asio::awaitable<void> {
        out = co_await source.next_chunk();
        done = true;
      },
      boost::asio::bind_cancellation_slot(abandon.slot(), boost::asio::detached));
  ctx.poll();
  if (!done) {
    abandoned = true;
    abandon.emit(boost::asio::cancellation_type::terminal);
    ctx.run();
  }
  if (abandoned && !out) return PcmChunk{};
  return out;
}

}  // namespace voxantra::testing
