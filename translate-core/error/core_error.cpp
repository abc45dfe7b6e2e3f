/*
 * Turns live-session failures into fixed texts and decides which of them may be retried. A
 * CoreError pairs a kind with a payload: display puts a prefix before the payload, while
 * diagnostic passes it through debug_quote, which decodes one code point at a time and asks
 * printable whether to copy or escape it. server_failure chooses the kind through
 * is_retryable_status, and CoreError::is_retryable later reads only that kind.
 */
#include "error/core_error.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "base/json_writer.h"

namespace voxantra {
namespace {

// Code point of the UTF-8 sequence at s[i]; advances i. Malformed bytes are taken one at a time.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the length: E2 >> 4 is E, so three bytes. A stray continuation
  // byte, or a lead from F8 up, matches no pattern and counts as one.
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is taken byte by byte, which keeps the loop below
  // within bounds.
  if (i + static_cast<std::size_t>(len) > s.size()) len = 1;
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  // Each further byte adds six bits: C3 A9 starts as 3, then (3 << 6) | 29 hex gives E9, which is
  // é.
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

// Written as it stands in the debugging form: the plain space, and every character that is visible and stands on
// its own. Escaped are controls, format characters, surrogates, private-use and unassigned code points, every
// separator but the space (U+00A0 included), and combining marks (Grapheme_Extend), which would otherwise attach
// to the quote or escape before them.
bool printable(char32_t cp) {
  if (cp == ' ') return true;
  auto c = static_cast<UChar32>(cp);
  // This must come before the category switch, whose default branch would let combining marks
  // through.
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

}  // namespace

std::string_view kind_name(CoreError::Kind kind) {
  switch (kind) {
    case CoreError::Kind::Network: return "Network";
    case CoreError::Kind::Protocol: return "Protocol";
    case CoreError::Kind::Auth: return "Auth";
    case CoreError::Kind::Audio: return "Audio";
    case CoreError::Kind::Serialization: return "Serialization";
    case CoreError::Kind::Base64: return "Base64";
    case CoreError::Kind::Server: return "Server";
    case CoreError::Kind::Conflict: return "Conflict";
    case CoreError::Kind::Internal: return "Internal";
    case CoreError::Kind::Unknown: return "Unknown";
  }
  // Reached only by a value outside the enumeration. Without a default label, the compiler can
  // warn when a new kind has no case.
  return "Unknown";
}

std::string CoreError::display() const {
  switch (kind_) {
    case Kind::Network: return "Network error: " + payload_;
    case Kind::Protocol: return "Protocol error: " + payload_;
    case Kind::Auth: return "Authentication error: " + payload_;
    case Kind::Audio: return "Audio hardware error: " + payload_;
    case Kind::Serialization: return "Serialization error: " + payload_;
    case Kind::Base64: return "Base64 error: " + payload_;
    case Kind::Server: return "Server error: " + payload_;
    case Kind::Conflict: return "API conflict / rate limited: " + payload_;
    case Kind::Internal: return "Internal error: " + payload_;
    case Kind::Unknown: return "Unknown error occurred";
  }
  return "Unknown error occurred";
}

std::string CoreError::diagnostic() const {
  if (kind_ == Kind::Unknown) return "Unknown";
  return std::string(kind_name(kind_)) + "(" + debug_quote(payload_) + ")";
}

std::string debug_quote(std::string_view text) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t cp = next_code_point(text, i);
    switch (cp) {
      // Here continue goes on with the while loop, so a character with a short escape skips the
      // printable test.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (printable(cp)) {
      out.append(text.substr(start, i - start));
    } else {
      // Four bytes decode to at most 1fffff, so the escape needs ten characters and a terminator.
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    }
  }
  out += '"';
  return out;
}

bool is_retryable_status(const ServerError& e) {
  // Code 429 decides alone, whatever the status says; with another code, 503 included, only the
  // status text counts.
  if (e.code && *e.code == 429) return true;
  if (!e.status) return false;
  for (std::string_view word : {"RESOURCE_EXHAUSTED", "UNAVAILABLE", "ABORTED"}) {
    if (e.status->find(word) != std::string::npos) return true;
  }
  return false;
}

CoreError server_failure(const ServerError& e, std::string text) {
  return is_retryable_status(e) ? CoreError::conflict(std::move(text)) : CoreError::server(std::move(text));
}

// The fallback replaces a missing message only; an empty one stays empty.
std::string server_error_text(const ServerError& e) { return e.message.value_or("unknown server error"); }
std::string setup_error_text(const ServerError& e) { return e.message.value_or("unknown setup error"); }

std::string close_frame_text(const std::optional<CloseFrame>& frame) {
  if (!frame) return "no frame";
  return "code=" + std::to_string(frame->code) + " reason=" + frame->reason;
}

std::string time_left_text(const std::optional<json::Value>& time_left) {
  if (!time_left) return "?";
  // The value keeps its JSON form, so a string comes out with its quotes and a number without.
  return json::write_compact(*time_left);
}

}  // namespace voxantra
