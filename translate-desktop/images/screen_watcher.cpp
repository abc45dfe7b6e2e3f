/*
 * A timed coroutine looks at the screen, reduces it to a small grey thumbnail and sends an encoded
 * picture when that thumbnail differs enough from the last one it kept. A pass runs in a fixed
 * order: timer, flags, capture and fingerprint, comparison, encoding, send. Capture, thumbnail and
 * encoding go through run_blocking, while the kept fingerprint is touched only by the coroutine
 * and so needs no lock. Capture and encoding come in as functions, which keeps the loop
 * independent of where frames come from.
 */
#include "images/screen_watcher.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "commands/blocking_pool.h"
#include "images/encode_jpeg_for_model.h"
#include "images/image_prompts.h"
#include "images/resample.h"

namespace voxantra {
namespace {

// Integer-factor box average: each output pixel the mean of an fx × fy block (edge remainders left out).
Image area_average(const Image& img, std::uint32_t fx, std::uint32_t fy) {
  if (fx <= 1 && fy <= 1) return img;
  const std::uint32_t w = img.width / fx, h = img.height / fy, c = img.channels;
  Image out = Image::blank(w, h, c);
  std::vector<std::uint32_t> acc(static_cast<std::size_t>(w) * c);
  const std::uint32_t n = fx * fy;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    for (std::uint32_t dy = 0; dy < fy; ++dy) {
      const std::uint8_t* row = img.pixels.data() + static_cast<std::size_t>(y * fy + dy) * img.stride();
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::uint8_t* px = row + static_cast<std::size_t>(x) * fx * c;
        for (std::uint32_t dx = 0; dx < fx; ++dx, px += c) {
          for (std::uint32_t ch = 0; ch < c; ++ch) acc[x * c + ch] += px[ch];
        }
      }
    }
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.stride();
    // Adding n / 2 rounds to the nearest value instead of down: with n = 25 a sum of 4490 gives
    // 4502 / 25 = 180, where plain division would give 179.
    for (std::size_t i = 0; i < acc.size(); ++i) dst[i] = static_cast<std::uint8_t>((acc[i] + n / 2) / n);
  }
  return out;
}

bool cancelled(boost::asio::cancellation_state state) {
  return state.cancelled() != boost::asio::cancellation_type::none;
}

struct Pass {
  std::optional<Image> capture;
  std::vector<std::uint8_t> fingerprint;
};

}  // namespace

ScreenWatchSteps screen_watch_steps(std::shared_ptr<ScreenFrames> frames) {
  // The closure shares ownership of the frame source, which therefore lives as long as any copy of
  // the steps.
  return {[frames = std::move(frames)] { return frames->frame(); },
          [](const Image& img) { return encode_jpeg_for_model(img); }};
}

ScreenWatchSteps default_screen_watch_steps() { return screen_watch_steps(x11_screen_source()->watch()); }

std::vector<std::uint8_t> rgb_to_luma(const Image& rgba) {
  const std::size_t n = static_cast<std::size_t>(rgba.width) * rgba.height;
  std::vector<std::uint8_t> luma(n);
  const std::uint8_t* p = rgba.pixels.data();
  for (std::size_t i = 0; i < n; ++i, p += rgba.channels) {
    // The weights add up to 1000, so white stays 255 and the result always fits a byte. Pixels
    // need at least three channels.
    luma[i] = static_cast<std::uint8_t>((299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u);
  }
  return luma;
}

std::vector<std::uint8_t> screen_fingerprint(const Image& rgba) {
  // Down to at most four times the thumbnail by block averages, then the exact size by the triangle filter.
  const std::uint32_t fx = std::max<std::uint32_t>(1, rgba.width / (kFingerprintWidth * 4));
  // For 1920 × 1080 both factors are 5 (1920 / 384 and 1080 / 216), so the triangle filter starts
  // from 384 × 216. The lower bound of 1 covers captures smaller than that, where the division
  // gives 0.
  const std::uint32_t fy = std::max<std::uint32_t>(1, rgba.height / (kFingerprintHeight * 4));
  return rgb_to_luma(resample_triangle(area_average(rgba, fx, fy), kFingerprintWidth, kFingerprintHeight));
}

std::size_t changed_positions(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

boost::asio::awaitable<void> screen_watch_loop(ScreenWatchInputs inputs, ScreenWatchSteps steps) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  std::optional<std::vector<std::uint8_t>> last;
  for (;;) {
    timer.expires_after(inputs.interval);
    boost::system::error_code ec;
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec || cancelled(co_await boost::asio::this_coro::cancellation_state)) co_return;
    if (!inputs.auto_share_screen || !inputs.auto_share_screen->load()) {
      // Forgetting the fingerprint makes the first capture after sharing is switched back on go
      // out, even if the screen is the same.
      last.reset();
      continue;
    }
    // Here the fingerprint is kept, so after the turn the screen is still compared with the frame
    // from before it.
    if (inputs.model_turn_active && inputs.model_turn_active->load()) continue;

    auto look = [capture = steps.capture] {
      Pass pass{capture(), {}};
      if (pass.capture) pass.fingerprint = screen_fingerprint(*pass.capture);
      return pass;
    };
    BlockingOutcome<Pass> looked = co_await run_blocking(std::move(look));
    if (cancelled(co_await boost::asio::this_coro::cancellation_state)) co_return;
    if (!*looked || !looked->value().capture) continue;
    Pass& pass = looked->value();
    // A small change leaves the kept fingerprint alone, so slow changes add up until they pass the
    // threshold.
    if (last && changed_positions(*last, pass.fingerprint) <= kUnchangedPositions) continue;
    last = std::move(pass.fingerprint);  // before encoding: a screen that fails to encode is not retried

    auto encode = [encoder = steps.encode, image = std::move(*pass.capture)] { return encoder(image); };
    BlockingOutcome<Result<std::string, std::string>> encoded = co_await run_blocking(std::move(encode));
    // Encoding may have taken a while; checking again keeps a cancelled watcher from sending.
    if (cancelled(co_await boost::asio::this_coro::cancellation_state)) co_return;
    if (!*encoded || !encoded->value()) continue;
    if (!inputs.images || !inputs.images->try_send(watched_screen_image(std::move(encoded->value()).value()))) {
      co_return;  // the session's channel has closed
    }
  }
}

}  // namespace voxantra
