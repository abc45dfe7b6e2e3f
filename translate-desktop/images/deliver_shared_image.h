#pragma once
// Hands a picture to the running live session, or parks it for the next one (one slot, the newest wins).
// Lock order: the image sender before the pending slot, never the reverse.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/shared_cell.h"
#include "session/channels.h"
#include "session/shared_image.h"

namespace voxantra {

struct TranslateState;

// "sent" (after `note` is logged at INFO), or "queued" when no session runs. A record that meets a closed channel
// while the session's sender is still published is parked as well ("queued"): the session is ending, and the
// picture belongs to the next one.
Result<std::string, std::string> deliver_shared_image(const Shared<std::optional<ImageSender>>& image_sender,
                                                      const Shared<std::optional<SharedImage>>& pending_capture,
                                                      SharedImage image, std::string_view note);
Result<std::string, std::string> deliver_shared_image(TranslateState& state, SharedImage image, std::string_view note);

}  // namespace voxantra
