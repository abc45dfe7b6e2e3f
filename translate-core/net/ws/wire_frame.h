#pragma once
// One item from the receiving side of a live-model connection, independent of the WebSocket library: a data
// frame, a control frame, a close (with or without its frame), a read error or the end of the stream.
#include <optional>
#include <string>

#include "error/core_error.h"

namespace voxantra {

inline bool operator==(const CloseFrame& a, const CloseFrame& b) { return a.code == b.code && a.reason == b.reason; }

struct WireFrame {
  enum class Kind { Text, Binary, Ping, Pong, Close, Error, End };

  Kind kind = Kind::End;
  std::string payload;              // Text and Binary: the data; Error: the connection's description
  std::optional<CloseFrame> close;  // Close: the close frame, none when the close carried no frame

  static WireFrame text(std::string t) { return {Kind::Text, std::move(t), {}}; }
  static WireFrame binary(std::string b) { return {Kind::Binary, std::move(b), {}}; }
  static WireFrame ping() { return {Kind::Ping, {}, {}}; }
  static WireFrame pong() { return {Kind::Pong, {}, {}}; }
  static WireFrame closed(std::optional<CloseFrame> f) { return {Kind::Close, {}, std::move(f)}; }
  static WireFrame error(std::string description) { return {Kind::Error, std::move(description), {}}; }
  static WireFrame end() { return {Kind::End, {}, {}}; }

  friend bool operator==(const WireFrame&, const WireFrame&) = default;
};

// The text a received frame carries: a text frame's text, a binary frame's bytes when they are valid UTF-8;
// nothing for anything else. Moves the payload out.
std::optional<std::string> received_frame_text(WireFrame&& frame);

// "None" for a close without frame, else "CloseFrame { code: 1000, reason: \"bye\" }".
std::string close_debug_text(const std::optional<CloseFrame>& frame);

}  // namespace voxantra
