/*
 * Runs the capture as a series of attempts: loopback_capture opens a fresh stream for each one
 * through run_attempt, which moves packets into the shared buffer until the stop flag, a failure
 * or an exception ends it. Only failures marked retryable and exceptions lead to another attempt,
 * after a pause that CaptureWaker can cut short. The level, the buffer and the one-time notice are
 * how the rest of the program sees progress, and the final status carries the error text.
 */
#include "capture/loopback_capture.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "audio/pcm_rms.h"
#include "base/log.h"

namespace voxantra {
namespace {

constexpr auto kTarget = logging::target::kAppAudioSource;
constexpr std::uint32_t kRate = 16000;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint32_t kBytesPerFrame = 2 * kChannels;

std::string no_stream_text(std::chrono::milliseconds after) {
  return fmt::format("The chosen application has played no sound for {} s: the lesson hears nothing from it",
                     std::chrono::duration_cast<std::chrono::seconds>(after).count());
}

// One attempt: success when the stop flag ended it.
Status<CaptureFailure> run_attempt(LoopbackBackend& backend, LoopbackTarget target, CaptureShared& shared,
                                   const std::atomic<bool>& stop, InputLevel& level, const AppCaptureLimits& limits,
                                   const Clock& clock) {
  auto opened = backend.open(target.pid, target.include_tree);
  if (!opened) return make_err(std::move(opened).error());
  LoopbackStream& stream = *opened.value();
  VOX_LOG_INFO(kTarget, "Pulse loopback: client initialized, format=s16le {}ch {}Hz", kChannels, kRate);
  if (auto started = stream.start(); !started) return make_err(std::move(started).error());
  VOX_LOG_INFO(kTarget, "Pulse loopback: capture loop started, src={}Hz ch={} bytes_per_frame={}", kRate, kChannels,
               kBytesPerFrame);

  std::uint64_t packets = 0, bytes = 0;
  auto no_frames_since = clock.now();
  auto no_stream_since = clock.now();
  for (;;) {
    if (stop.load()) break;
    stream.wait(limits.event_wait);
    // Looked at again because the wait may have been ended by a wake that came with the stop flag;
    // no further packet is read then.
    if (stop.load()) break;
    // A target that plays through nothing the capture can record is said so, rather than streaming silence unnoticed.
    if (stream.has_stream()) {
      no_stream_since = clock.now();
    } else if (clock.now() - no_stream_since >= limits.no_stream_notice &&
               shared.notice.give(no_stream_text(limits.no_stream_notice))) {
      VOX_LOG_WARN(kTarget, "Pulse loopback: no sound stream of pid={} for {}ms", target.pid,
                   limits.no_stream_notice.count());
    }
    auto next = stream.next_packet();
    if (!next) return make_err(std::move(next).error());
    const std::vector<std::uint8_t>& packet = next.value();
    if (!packet.empty()) {
      // A packet that ends in half a sample is dropped whole, for instance 641 bytes at 2 bytes
      // per frame. Appending it would shift every later sample by one byte.
      if (packet.size() % kBytesPerFrame != 0) {
        VOX_LOG_WARN(kTarget, "Pulse loopback: dropping partial frame ({} bytes, {} bpf)", packet.size(),
                     kBytesPerFrame);
        continue;
      }
      ++packets;
      bytes += packet.size();
      level.store(packet_level(packet));
      // Appended before the notification, so that a reader woken by it finds the data in the
      // buffer.
      shared.buffer.append(packet);
      shared.notify.notify();
    } else if (clock.now() - no_frames_since > limits.no_frames_report) {
      VOX_LOG_DEBUG(kTarget, "Pulse loopback: no frames (packets={}, bytes={})", packets, bytes);
      no_frames_since = clock.now();
    }
  }
  stream.stop();
  return ok_unit();
}

}  // namespace

void CaptureWaker::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The flag is never cleared: a wake that comes before the sleep, or between two sleeps, makes
    // every later sleep_for return at once. Setting it under the mutex means a sleeper about to
    // block cannot miss it.
    woken_ = true;
  }
  cv_.notify_all();
}

void CaptureWaker::sleep_for(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, d, [this] { return woken_; });
}

bool CaptureNotice::give(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (given_) return false;
  given_ = true;
  text_ = std::move(text);
  return true;
}

std::optional<std::string> CaptureNotice::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empties the text but leaves given_ set, so each notice is handed out once and no second one
  // can follow.
  return std::exchange(text_, std::nullopt);
}

float packet_level(std::span<const std::uint8_t> packet) { return std::min(1.0f, 3.5f * std::sqrt(pcm16_rms(packet))); }

Status<std::string> loopback_capture(LoopbackBackend& backend, LoopbackTarget target, CaptureShared& shared,
                                     const std::atomic<bool>& stop, InputLevel& level, const AppCaptureLimits& limits,
                                     const Clock& clock) {
  for (int attempt = 1; attempt <= limits.attempts; ++attempt) {
    // Looked at before the pause only: a flag raised during the pause is seen by the attempt's first look.
    if (stop.load()) return ok_unit();
    if (attempt > 1) {
      // The second attempt has its own pause; the third and any later one share retry_wait_3.
      const auto pause = attempt == 2 ? limits.retry_wait_2 : limits.retry_wait_3;
      VOX_LOG_INFO(kTarget, "Pulse loopback: retrying pid={} in {}ms (attempt {})", target.pid, pause.count(), attempt);
      shared.waker.sleep_for(pause);
    }
    VOX_LOG_INFO(kTarget, "Pulse loopback: opening client for pid={} (attempt {})", target.pid, attempt);
    // An exception counts as a failed attempt and is retried like a passing failure, so it does
    // not leave the thread's body. On the last attempt the caller gets a general text, and the
    // details go to the log only.
    try {
      auto result = run_attempt(backend, target, shared, stop, level, limits, clock);
      if (result) return ok_unit();
      const CaptureFailure& failure = result.error();
      VOX_LOG_WARN(kTarget, "Pulse loopback attempt {} failed: {}", attempt, failure.text);
      if (!failure.retryable) return make_err(failure.text);
      if (attempt == limits.attempts) {
        return make_err(fmt::format("capture failed after {} attempts: {}", attempt, failure.text));
      }
    } catch (const std::exception& e) {
      VOX_LOG_ERROR(kTarget, "Pulse loopback attempt {} panicked: {}", attempt, e.what());
      if (attempt == limits.attempts) return make_err(fmt::format("capture panicked after {} attempts", attempt));
    } catch (...) {
      VOX_LOG_ERROR(kTarget, "Pulse loopback attempt {} panicked: {}", attempt, "unknown fault");
      if (attempt == limits.attempts) return make_err(fmt::format("capture panicked after {} attempts", attempt));
    }
  }
  return ok_unit();
}

}  // namespace voxantra
