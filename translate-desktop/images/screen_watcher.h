#pragma once
// While automatic sharing is on, the screen watcher sends the screen to the model whenever it has changed
// noticeably since the last frame it sent, never during the model's turn. The change test works on a 96 × 54 luma
// thumbnail, so an unchanged screen costs one capture and one small resample per pass.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/shared_cell.h"
#include "capture/screen_source.h"
#include "images/image.h"
#include "session/channels.h"

namespace voxantra {

inline constexpr std::uint32_t kFingerprintWidth = 96;
inline constexpr std::uint32_t kFingerprintHeight = 54;
// At most this many of the 5,184 positions may differ for a screen to count as unchanged (a share below 0.002).
inline constexpr std::size_t kUnchangedPositions = 10;

struct ScreenWatchInputs {
  std::chrono::milliseconds interval{2'000};
  ImageSender images;  // the watcher's own clone of the session's image sender
  SharedFlag auto_share_screen;
  SharedFlag model_turn_active;
};

// What a pass does, injectable for tests. Capture, thumbnail and encoding run on the blocking pool.
struct ScreenWatchSteps {
  std::function<std::optional<Image>()> capture;
  std::function<Result<std::string, std::string>(const Image&)> encode;
};
// The frames of `frames`, encoded for the model.
ScreenWatchSteps screen_watch_steps(std::shared_ptr<ScreenFrames> frames);
// The same over X11.
ScreenWatchSteps default_screen_watch_steps();

// One byte a pixel: (299 R + 587 G + 114 B) / 1000, rounded down; alpha ignored.
std::vector<std::uint8_t> rgb_to_luma(const Image& rgba);
// The 96 × 54 luma thumbnail of a capture (an area average first, then the triangle filter to the exact size).
std::vector<std::uint8_t> screen_fingerprint(const Image& rgba);
std::size_t changed_positions(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// Runs until cancelled or until a send finds the image channel closed.
boost::asio::awaitable<void> screen_watch_loop(ScreenWatchInputs inputs, ScreenWatchSteps steps);

}  // namespace voxantra
