/*
 * Checks body_text against a table of raw bodies and headers, and reason_phrase against known and
 * unassigned codes. No server or client is needed, since each response is filled in by hand.
 */
#include <gtest/gtest.h>

#include "net/http_client.h"

namespace voxantra {
namespace {

TEST(HttpBodyText, DecodesByByteOrderMarkThenCharset) {
  struct Case {
    const char* name;
    std::string content_type;  // empty: no header
    std::string body;
    std::string text;
  };
  // Bodies holding NUL bytes are built with an explicit length, because a plain literal would end
  // at the first NUL. The "a\xFF" literal is split before "b", which would otherwise be read as a
  // further hex digit of the escape.
  const std::vector<Case> cases = {
      {"plain utf-8", "text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"no header", "", "ok", "ok"},
      {"utf-8 mark beats a utf-16 header", "text/plain; charset=utf-16le", "\xEF\xBB\xBFhi", "hi"},
      {"utf-16le by header", "text/html; charset=UTF-16LE", std::string("h\0i\0", 4), "hi"},
      {"utf-16le mark", "text/plain", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"utf-16be mark", "", std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {"quoted charset", "text/plain;charset=\"utf-16be\"", std::string("\0o\0k", 4), "ok"},
      {"unknown charset reads as utf-8", "text/plain; charset=x-made-up", "ok", "ok"},
      {"invalid utf-8 becomes U+FFFD", "application/json",
       "a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"odd utf-16 tail becomes U+FFFD", "text/plain; charset=utf-16le", std::string("h\0i", 3), "h\xEF\xBF\xBD"},
      {"latin1 label reads as windows-1252", "text/plain; charset=ISO-8859-1", "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},
      {"charset after another parameter", "text/plain; format=flowed; charset=utf-16le", std::string("x\0", 2), "x"},
      {"empty body", "text/plain; charset=utf-16le", "", ""},
  };
  for (const auto& c : cases) {
    HttpResponse r;
    r.status = 500;
    // The name is stored in lower case while body_text asks for "Content-Type", so these cases
    // also rely on the lookup ignoring case.
    if (!c.content_type.empty()) r.headers = {{"content-type", c.content_type}};
    r.body = c.body;
    EXPECT_EQ(body_text(r), c.text) << c.name;
  }
}

TEST(HttpStatus, ReasonPhrases) {
  EXPECT_EQ(reason_phrase(500), "Internal Server Error");
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  EXPECT_EQ(reason_phrase(599), "<unknown status code>");
  EXPECT_EQ(reason_phrase(0), "<unknown status code>");
}

}  // namespace
}  // namespace voxantra
