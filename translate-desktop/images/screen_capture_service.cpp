#include "images/screen_capture_service.h"

#include "base/chosen_paths.h"
#include "base/log.h"
#include "base/paths.h"
#include "commands/blocking_pool.h"
#include "images/deliver_shared_image.h"
#include "images/encode_jpeg_for_model.h"
#include "images/image_decoder.h"
#include "images/image_log.h"
#include "images/image_prompts.h"
#include "images/snip_capture.h"
#include "images/snip_tool.h"
#include "shell/state.h"

namespace voxantra {
namespace {

using TextResult = Result<std::string, std::string>;

Reply as_reply(TextResult r) {
  if (!r) return make_err(std::move(r).error());
  return json::Value(std::move(r).value());
}

boost::asio::awaitable<Reply> send_screen_shot(CommandCall& call, std::shared_ptr<ScreenSource> screen) {
  // Each piece of blocking work is a named local handed over by move: GCC 12 destroys a capturing temporary twice
  // when it stands inside a co_await expression. The capture may wait for the person to allow it: on the pool.
  auto capture = [screen = std::move(screen)] { return screen->screenshot(); };
  BlockingOutcome<Result<Image, std::string>> captured_outcome = co_await run_blocking(std::move(capture));
  auto& captured = *captured_outcome;
  if (!captured) co_return make_err("Screen capture task failed: " + captured.error());
  if (!captured.value()) co_return make_err(std::move(captured.value()).error());
  // The quality search takes a few encodings of a full screen: off the run time's threads too.
  auto encode = [image = std::move(captured.value()).value()] { return encode_jpeg_for_model(image); };
  BlockingOutcome<TextResult> jpeg_outcome = co_await run_blocking(std::move(encode));
  auto& jpeg = *jpeg_outcome;
  if (!jpeg) co_return make_err("Screen capture task failed: " + jpeg.error());
  if (!jpeg.value()) co_return make_err(std::move(jpeg.value()).error());
  std::string text = std::move(jpeg.value()).value();
  const std::string note = "[SCREEN] Sending screen shot (" + std::to_string(text.size()) + " chars)";
  co_return as_reply(deliver_shared_image(call.state(), screen_shot_image(std::move(text)), note));
}

boost::asio::awaitable<Reply> send_image_file(CommandCall& call) {
  const std::string path = paths::path_of_page_text(call.text("path"));  // a file URI keeps a non-UTF-8 name
  VOX_LOG_INFO(kScreenTarget, "[IMAGE] Opening image: {}", path);
  // Only a file the user picked in an open dialog: a script in the page cannot send the model any file it names.
  if (!chosen_paths::contains(path)) co_return make_err(std::string("Cannot open image: path not permitted"));
  auto work = [path]() -> TextResult {
    auto image = decode_image_file(path);
    if (!image) return make_err("Cannot open image: " + image.error());
    return encode_jpeg_for_model(image.value());
  };
  BlockingOutcome<TextResult> outcome = co_await run_blocking(std::move(work));
  auto& encoded = *outcome;
  if (!encoded) co_return make_err("Cannot open image: " + encoded.error());
  if (!encoded.value()) co_return make_err(std::move(encoded.value()).error());
  std::string text = std::move(encoded.value()).value();
  const std::string note = "[IMAGE] Sending base64 image (" + std::to_string(text.size()) + " chars)";
  co_return as_reply(deliver_shared_image(call.state(), image_file_image(std::move(text)), note));
}

// The region comes from the tool as a PNG; nothing else (the clipboard, other windows) is touched.
boost::asio::awaitable<Reply> capture_with_snipping_tool(CommandCall& call) {
  auto tool = find_snip_tool();
  if (!tool) co_return make_err(std::string("Failed to open snipping tool: ") + kNoSnipToolText);
  VOX_LOG_INFO(kScreenTarget, "[SNIP] Opening region capture: {}", tool->name);
  auto run = [tool = *tool]() -> Result<CapturedRegion, std::string> {
    auto output = run_snip_tool(tool);
    if (!output && tool.portal) {
      // A portal without a working Screenshot interface (no backend for this desktop): a region tool instead.
      VOX_LOG_WARN(kScreenTarget, "[SNIP] The screenshot portal failed: {}", output.error());
      auto fallback = find_snip_tool(false);
      if (!fallback) return make_err(std::string("Failed to open snipping tool: ") + kNoSnipToolText);
      VOX_LOG_INFO(kScreenTarget, "[SNIP] Opening region capture: {}", fallback->name);
      output = run_snip_tool(*fallback);
    }
    if (!output) return make_err("Failed to open snipping tool: " + output.error());
    if (output->too_large) return make_err(std::string("Failed to decode captured image"));
    if (output->png.empty()) {
      VOX_LOG_INFO(kScreenTarget, "[SNIP] No region captured ({})", output->detail);
      return CapturedRegion{};
    }
    auto image = decode_image(output->png, ImageFormat::Png);
    if (!image) return make_err(std::string("Failed to decode captured image"));
    return CapturedRegion{std::move(image->pixels), image->width, image->height};
  };
  BlockingOutcome<Result<CapturedRegion, std::string>> outcome = co_await run_blocking(std::move(run));
  if (!*outcome) co_return make_err("Failed to open snipping tool: " + outcome->error());
  auto& region = outcome->value();
  if (!region) co_return make_err(std::move(region).error());
  if (region->rgba.empty()) co_return json::Value(std::string("cancelled"));
  auto send = [&state = call.state(), r = std::move(region).value()] { return send_snip_to_session(state, r); };
  BlockingOutcome<TextResult> sent = co_await run_blocking(std::move(send));
  if (!*sent) co_return make_err("Failed to open snipping tool: " + sent->error());
  co_return as_reply(std::move(sent->value()));
}

class ScreenCaptureService final : public CommandService {
 public:
  explicit ScreenCaptureService(std::shared_ptr<ScreenSource> screen) : screen_(std::move(screen)) {}
  Reply call(CommandCall& call) override { return make_err(not_available_text(call.name())); }

  boost::asio::awaitable<Reply> run(CommandCall& call) override {
    if (call.name() == "send_screen_shot") co_return co_await send_screen_shot(call, screen_);
    if (call.name() == "send_image_file") co_return co_await send_image_file(call);
    if (call.name() == "capture_with_snipping_tool") co_return co_await capture_with_snipping_tool(call);
    co_return make_err(not_available_text(call.name()));
  }

 private:
  std::shared_ptr<ScreenSource> screen_;
};

}  // namespace

std::shared_ptr<CommandService> make_screen_capture_service(std::shared_ptr<ScreenSource> screen) {
  return std::make_shared<ScreenCaptureService>(std::move(screen));
}

}  // namespace voxantra
