/*
 * Pins the exact texts and the retry decision of CoreError and its helpers. Tables cover the kinds
 * and status rules, and the later tests chain the helpers as callers can: a ServerError gives a
 * text, server_failure gives the error, and its display and retry answer are checked.
 */
#include "error/core_error.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"

namespace voxantra {
namespace {

// Each kind has a row. The empty network payload still gives the prefix with its trailing space
// and a pair of quotes in the diagnostic form; the server row has quotes that display leaves alone
// and diagnostic escapes.
TEST(CoreError, DisplayAndDiagnosticForms) {
  struct Case {
    CoreError e;
    const char* display;
    const char* diagnostic;
  } cases[] = {
      {CoreError::network(""), "Network error: ", "Network(\"\")"},
      {CoreError::protocol("p"), "Protocol error: p", "Protocol(\"p\")"},
      {CoreError::auth("a"), "Authentication error: a", "Auth(\"a\")"},
      {CoreError::audio("Device 'x' not found"), "Audio hardware error: Device 'x' not found",
       "Audio(\"Device 'x' not found\")"},
      {CoreError::serialization("expected value at line 1 column 1"),
       "Serialization error: expected value at line 1 column 1",
       "Serialization(\"expected value at line 1 column 1\")"},
      {CoreError::base64("Invalid padding"), "Base64 error: Invalid padding", "Base64(\"Invalid padding\")"},
      {CoreError::server("boom \"x\""), "Server error: boom \"x\"", "Server(\"boom \\\"x\\\"\")"},
      {CoreError::conflict("slow down"), "API conflict / rate limited: slow down", "Conflict(\"slow down\")"},
      {CoreError::internal("i"), "Internal error: i", "Internal(\"i\")"},
      {CoreError::unknown(), "Unknown error occurred", "Unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.display(), c.display);
    EXPECT_EQ(c.e.diagnostic(), c.diagnostic);
  }
}

// 429 wins even beside INVALID_ARGUMENT, while 503 without a status is not enough. A status
// matches when the word is only part of it, but not in lower case.
TEST(CoreError, RetryableStatusRules) {
  struct Case {
    std::optional<std::int64_t> code;
    std::optional<std::string> status;
    bool retryable;
  } cases[] = {
      {429, std::nullopt, true},
      {429, "INVALID_ARGUMENT", true},
      {std::nullopt, "RESOURCE_EXHAUSTED", true},
      {std::nullopt, "UNAVAILABLE", true},
      {std::nullopt, "ABORTED", true},
      {std::nullopt, "X_UNAVAILABLE_Y", true},
      {std::nullopt, "unavailable", false},
      {503, std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {500, "INTERNAL", false},
  };
  for (const auto& c : cases) {
    ServerError e{c.code, "m", c.status};
    EXPECT_EQ(is_retryable_status(e), c.retryable) << c.code.value_or(-1) << " " << c.status.value_or("-");
  }
}

TEST(CoreError, ServerFailureTexts) {
  ServerError none{};
  // With no code and no status the failure becomes a Server error, which is not retried; the
  // missing message brings in the fallback text.
  auto streaming = server_failure(none, server_error_text(none));
  EXPECT_EQ(streaming.display(), "Server error: unknown server error");
  ServerError limited{429, "quota", std::nullopt};
  auto setup = server_failure(limited, setup_error_text(limited));
  EXPECT_EQ(setup.display(), "API conflict / rate limited: quota");
  EXPECT_EQ(setup_error_text(none), "unknown setup error");
  EXPECT_TRUE(setup.is_retryable());
  EXPECT_FALSE(streaming.is_retryable());
}

TEST(CoreError, CloseAndTimeLeftTexts) {
  // An empty reason leaves nothing after the equals sign, which still differs from having no
  // frame.
  EXPECT_EQ(CoreError::network("Closed during setup: " + close_frame_text(CloseFrame{1000, ""})).display(),
            "Network error: Closed during setup: code=1000 reason=");
  EXPECT_EQ(close_frame_text(std::nullopt), "no frame");
  EXPECT_EQ(time_left_text(json::parse("30").value()), "30");
  EXPECT_EQ(time_left_text(json::parse("\"30s\"").value()), "\"30s\"");
  EXPECT_EQ(time_left_text(std::nullopt), "?");
}

TEST(CoreError, DebugQuoteEscapes) {
  // The length 13 is given because the text holds a NUL, where a plain literal would stop.
  EXPECT_EQ(debug_quote(std::string("a\"b\\c\td\re\nf\0g", 13)), "\"a\\\"b\\\\c\\td\\re\\nf\\0g\"");
  // Controls without a short escape get hex digits with no leading zeros.
  EXPECT_EQ(debug_quote("\x01\x7f"), "\"\\u{1}\\u{7f}\"");
  EXPECT_EQ(debug_quote("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

}  // namespace
}  // namespace voxantra
