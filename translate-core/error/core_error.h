#pragma once
// CoreError: the error of the core library's live model client and audio inputs, with its fixed display texts,
// its diagnostic form, the rate-limit test and the small error-text builders of the live session.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/json_value.h"
#include "error/server_error.h"

namespace voxantra {

class CoreError {
 public:
  enum class Kind { Network, Protocol, Auth, Audio, Serialization, Base64, Server, Conflict, Internal, Unknown };

  static CoreError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static CoreError protocol(std::string text) { return {Kind::Protocol, std::move(text)}; }
  static CoreError auth(std::string text) { return {Kind::Auth, std::move(text)}; }
  static CoreError audio(std::string text) { return {Kind::Audio, std::move(text)}; }
  // The payload of these two is the reader's or decoder's own description of its error.
  static CoreError serialization(std::string reader_error) { return {Kind::Serialization, std::move(reader_error)}; }
  static CoreError base64(std::string decoder_error) { return {Kind::Base64, std::move(decoder_error)}; }
  static CoreError server(std::string text) { return {Kind::Server, std::move(text)}; }
  static CoreError conflict(std::string text) { return {Kind::Conflict, std::move(text)}; }
  static CoreError internal(std::string text) { return {Kind::Internal, std::move(text)}; }
  static CoreError unknown() { return {Kind::Unknown, {}}; }

  Kind kind() const { return kind_; }
  const std::string& payload() const { return payload_; }

  // "Network error: {}", ..., "Unknown error occurred".
  std::string display() const;
  // Variant name and the payload's diagnostic form: Network("timed out"), Unknown.
  std::string diagnostic() const;

  // Network and Conflict failures are retried by the provider run loop; the rest are not.
  bool is_retryable() const { return kind_ == Kind::Network || kind_ == Kind::Conflict; }

  friend bool operator==(const CoreError&, const CoreError&) = default;

 private:
  CoreError(Kind kind, std::string payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  std::string payload_;
};

std::string_view kind_name(CoreError::Kind kind);

// A text written as a double-quoted literal with its special characters escaped (the debugging form of a text):
// \" \\ \t \r \n \0 as escapes, other non-printable characters as \u{hex}.
std::string debug_quote(std::string_view text);

// True when the server failure is a rate limit or a passing unavailability: code 429, or a status containing
// "RESOURCE_EXHAUSTED", "UNAVAILABLE" or "ABORTED" (case-sensitive).
bool is_retryable_status(const ServerError& e);

// A server failure as CoreError: Conflict when `is_retryable_status`, else Server, carrying `text`.
CoreError server_failure(const ServerError& e, std::string text);

std::string server_error_text(const ServerError& e);  // message, or "unknown server error"
std::string setup_error_text(const ServerError& e);   // message, or "unknown setup error"

struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
};
std::string close_frame_text(const std::optional<CloseFrame>& frame);     // "code={} reason={}" or "no frame"
std::string time_left_text(const std::optional<json::Value>& time_left);  // compact JSON, or "?"

}  // namespace voxantra
