/*
 * Turns a reply's bytes into valid UTF-8 and into short pieces for error messages. body_text
 * settles on an encoding label, then either repairs the bytes as UTF-8 or has ICU decode them by
 * way of UTF-16; when ICU cannot, it falls back to the repair, so the caller gets text in either
 * case. quoted_body runs body_text before quoted_excerpt, because the cut looks for UTF-8
 * character borders and would misjudge undecoded bytes. Nothing is kept between calls.
 */
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/utf8.h"
#include "net/http_client.h"
#include "net/http_fields.h"

namespace voxantra {
namespace {

// The "charset" parameter of a Content-Type value, lower-cased; empty when there is none.
std::string charset_of(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    std::string_view rest = content_type.substr(semicolon + 1);
    const std::size_t next = rest.find(';');
    std::string_view param = http_fields::trim_blanks(rest.substr(0, next));
    const std::size_t eq = param.find('=');
    const std::string name = http_fields::ascii_lower(http_fields::trim_blanks(param.substr(0, eq)));
    // A bare "charset" without "=" also yields that name, so eq must be checked as well. The first
    // charset parameter wins.
    if (eq != std::string_view::npos && name == "charset") {
      std::string_view value = http_fields::trim_blanks(param.substr(eq + 1));
      // The size test keeps a lone quote mark from counting as both the opening and the closing
      // one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return http_fields::ascii_lower(value);
    }
    // `next` counts from just after the current semicolon. In "text/plain; format=flowed;
    // charset=utf-16le" the first is at 10 and next is 14, so the second is at 10 + 1 + 14 = 25.
    semicolon = next == std::string_view::npos ? next : semicolon + 1 + next;
  }
  return {};
}

// Web labels whose meaning differs from ICU's reading of the same name.
std::string converter_name(const std::string& label) {
  // Expects the lower-case label from charset_of. Under windows-1252 byte 0x80 is the euro sign,
  // where ISO-8859-1 has a control character.
  if (label == "utf-16" || label == "unicode" || label == "ucs-2") return "UTF-16LE";
  if (label == "iso-8859-1" || label == "latin1" || label == "us-ascii" || label == "ascii" || label == "l1") {
    return "windows-1252";
  }
  return label;
}

// ICU calls this with the error already in *status. Clearing it lets the conversion go on after
// the bad bytes; left set, it would make decode give up on the whole body.
void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to substitute
  static constexpr UChar kReplacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Decodes with ICU; nothing when the converter is unknown.
std::optional<std::string> decode(std::string_view bytes, const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !conv) return std::nullopt;
  ucnv_setToUCallBack(conv.get(), replace_with_fffd, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;

  // Sized from the input because the conversion is a single call: a full buffer would count as a
  // failure.
  std::vector<UChar> units(bytes.size() * 2 + 16);
  UChar* target = units.data();
  const char* source = bytes.data();
  status = U_ZERO_ERROR;
  // The `true` marks the end of input, so a leftover half character is reported to the callback:
  // the bytes "h\0i" in UTF-16LE become "h" and U+FFFD.
  ucnv_toUnicode(conv.get(), &target, units.data() + units.size(), &source, bytes.data() + bytes.size(), nullptr, true,
                 &status);
  if (U_FAILURE(status)) return std::nullopt;
  const auto length = static_cast<int32_t>(target - units.data());

  // A UTF-16 unit needs at most 3 bytes in UTF-8; a surrogate pair takes 4 for its two units.
  std::string out(static_cast<std::size_t>(length) * 3 + 4, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(), length, 0xFFFD, nullptr,
                     &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

// The view points into this response's headers and ends with them. A header with an empty value is
// returned as such, unlike a missing one.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  const std::string wanted = http_fields::ascii_lower(name);
  for (const auto& [n, v] : headers) {
    if (http_fields::ascii_lower(n) == wanted) return std::string_view(v);
  }
  return std::nullopt;
}

std::string body_text(const HttpResponse& response) {
  std::string_view bytes = response.body;
  std::string label;
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    bytes.remove_prefix(3);
    label = "utf-8";
  } else if (bytes.starts_with("\xFF\xFE")) {
    bytes.remove_prefix(2);
    label = "UTF-16LE";
  } else if (bytes.starts_with("\xFE\xFF")) {
    bytes.remove_prefix(2);
    label = "UTF-16BE";
  } else if (auto type = response.header("Content-Type")) {
    label = converter_name(charset_of(*type));
  }
  if (label.empty() || label == "utf-8" || label == "utf8" || label == "unicode-1-1-utf-8") {
    return utf8::to_valid_lossy(bytes);
  }
  if (auto text = decode(bytes, label)) return std::move(*text);
  return utf8::to_valid_lossy(bytes);  // not a known encoding
}

std::string quoted_body(const HttpResponse& response) { return quoted_excerpt(body_text(response), response.body_cut); }

std::string quoted_excerpt(std::string text, bool more) {
  // A text of exactly 200 bytes stays whole unless `more` is set. With `more` and a short text,
  // `end` is the string's terminator, so nothing is removed and only the mark is added.
  if (text.size() <= kQuotedBodyBytes && !more) return text;
  std::size_t end = std::min(text.size(), kQuotedBodyBytes);
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a character
  text.resize(end);
  text += "\u2026";
  return text;
}

// Picks the largest unit that divides the count exactly, so the shown limit is not rounded:
// 3145728 gives "3 MiB", but 1536 gives "1536 bytes".
std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  if (bytes >= kKiB * kKiB * kKiB && bytes % (kKiB * kKiB * kKiB) == 0) {
    return std::to_string(bytes / (kKiB * kKiB * kKiB)) + " GiB";
  }
  if (bytes >= kKiB * kKiB && bytes % (kKiB * kKiB) == 0) return std::to_string(bytes / (kKiB * kKiB)) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace voxantra
