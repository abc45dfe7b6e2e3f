#pragma once
// Test and benchmark support: records what a sink plays, from its monitor source, as 24 kHz mono float, and tells
// how much of it was sound. Each block is stamped with the steady clock at its arrival.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/record_stream.h"

namespace voxantra::testing {

class SinkRecorder {
 public:
  static constexpr std::uint32_t kRate = 24000;
  static constexpr std::size_t kFrame = kRate / 100;  // 10 ms

  // Records `monitor_source` (e.g. "t_sink.monitor") in blocks of about `fragment_ms`.
  static std::unique_ptr<SinkRecorder> start(const std::string& monitor_source, std::uint32_t fragment_ms = 10) {
    auto conn = pulse::Connection::open("sink-recorder");
    if (!conn) return nullptr;
    std::unique_ptr<SinkRecorder> self(new SinkRecorder());
    SinkRecorder* r = self.get();
    pulse::RecordOptions o;
    o.source = monitor_source;
    o.rate = kRate;
    o.channels = 1;
    o.format = SampleFormat::F32;
    o.fragment_ms = fragment_ms;
    o.stream_name = "sink recorder";
    auto stream = pulse::RecordStream::create(
        *conn, o,
        [r](const void* data, std::size_t bytes) {
          const auto now = std::chrono::steady_clock::now();
          const auto* f = static_cast<const float*>(data);
          std::lock_guard lock(r->m_);
          r->samples_.insert(r->samples_.end(), f, f + bytes / sizeof(float));
          r->arrivals_.push_back({r->samples_.size(), now});
        },
        nullptr);
    if (!stream || !(*stream)->start()) return nullptr;
    self->conn_ = *conn;
    self->stream_ = std::move(stream).value();
    return self;
  }

  // 10 ms frames of sound: the RMS of their sample-to-sample steps is above `step_rms` (a tone moves; a level the
  // player holds while it runs dry does not).
  std::size_t sounding_frames(float step_rms = 0.02f) const {
    std::lock_guard lock(m_);
    std::size_t n = 0;
    for (std::size_t at = 1; at + kFrame <= samples_.size(); at += kFrame) {
      double sum = 0;
      for (std::size_t k = at; k < at + kFrame; ++k) {
        const double step = double(samples_[k]) - samples_[k - 1];
        sum += step * step;
      }
      if (std::sqrt(sum / kFrame) > step_rms) ++n;
    }
    return n;
  }

  // Waits (at most `limit`) until `frames` frames of sound were heard; the count then.
  std::size_t wait_for_sounding_frames(std::size_t frames, std::chrono::milliseconds limit) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::size_t n = sounding_frames();
    while (n < frames && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      n = sounding_frames();
    }
    return n;
  }

  // Milliseconds from the first to the last moving sample (one that differs from the one before it by more than
  // `step`) among the blocks that arrived after `after`: how long a sound lasted as played, gaps and stretches
  // included, but not a held level after its end. None when nothing was heard.
  std::optional<double> heard_span_ms(std::chrono::steady_clock::time_point after, float step = 0.01f) const {
    std::lock_guard lock(m_);
    std::optional<std::size_t> first, last;
    std::size_t begin = 0;
    for (const auto& a : arrivals_) {
      if (a.at >= after) {
        for (std::size_t k = std::max<std::size_t>(begin, 1); k < a.end; ++k) {
          if (std::abs(samples_[k] - samples_[k - 1]) > step) {
            if (!first) first = k;
            last = k;
          }
        }
      }
      begin = a.end;
    }
    if (!first) return std::nullopt;
    return double(*last - *first) * 1000.0 / kRate;
  }

  // When the first sample above `level` after `after` arrived: the arrival of its block, less the samples that
  // followed it in that block. None when there is none yet.
  std::optional<std::chrono::steady_clock::time_point> first_loud_after(std::chrono::steady_clock::time_point after,
                                                                        float level = 0.05f) const {
    std::lock_guard lock(m_);
    std::size_t begin = 0;
    for (const auto& a : arrivals_) {
      const std::size_t end = a.end;
      if (a.at >= after) {
        for (std::size_t k = begin; k < end; ++k) {
          if (std::abs(samples_[k]) > level) {
            return a.at - std::chrono::microseconds((end - k) * 1'000'000 / kRate);
          }
        }
      }
      begin = end;
    }
    return std::nullopt;
  }

 private:
  SinkRecorder() = default;
  struct Arrival {
    std::size_t end;  // samples_ size after the block
    std::chrono::steady_clock::time_point at;
  };
  mutable std::mutex m_;
  std::vector<float> samples_;
  std::vector<Arrival> arrivals_;
  std::shared_ptr<pulse::Connection> conn_;
  std::unique_ptr<pulse::RecordStream> stream_;
};

}  // namespace voxantra::testing
