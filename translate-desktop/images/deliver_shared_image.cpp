#include "images/deliver_shared_image.h"

#include "base/log.h"
#include "images/image_log.h"
#include "shell/state.h"

namespace voxantra {

Result<std::string, std::string> deliver_shared_image(const Shared<std::optional<ImageSender>>& image_sender,
                                                      const Shared<std::optional<SharedImage>>& pending_capture,
                                                      SharedImage image, std::string_view note) {
  auto sender = image_sender.lock();
  if (*sender) {
    VOX_LOG_INFO(kScreenTarget, "{}", note);
    // The channel takes the record by value; a copy stays here in case the receiver has already gone.
    if ((**sender)->try_send(image)) return std::string("sent");
  }
  auto pending = pending_capture.lock();
  *pending = std::move(image);
  return std::string("queued");
}

Result<std::string, std::string> deliver_shared_image(TranslateState& state, SharedImage image, std::string_view note) {
  return deliver_shared_image(state.image_sender, state.pending_capture, std::move(image), note);
}

}  // namespace voxantra
