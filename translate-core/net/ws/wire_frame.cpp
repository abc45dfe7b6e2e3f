/*
 * Turns a received frame into the text it carries and a close into a log string; switching on the
 * frame's kind keeps error descriptions from passing as text, although they share the payload.
 */
#include "net/ws/wire_frame.h"

#include "base/utf8.h"

namespace voxantra {

std::optional<std::string> received_frame_text(WireFrame&& frame) {
  switch (frame.kind) {
    case WireFrame::Kind::Text: return std::move(frame.payload);
    case WireFrame::Kind::Binary:
      if (utf8::is_valid(frame.payload)) return std::move(frame.payload);
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::string close_debug_text(const std::optional<CloseFrame>& frame) {
  if (!frame) return "None";
  return "CloseFrame { code: " + std::to_string(frame->code) + ", reason: " + debug_quote(frame->reason) + " }";
}

}  // namespace voxantra
