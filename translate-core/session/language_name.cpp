/*
 * Turns a language code into an English name in two steps: an exact scan of a small fixed table,
 * then ICU's display name for a code the table lacks. Empty, overlong and unnamed codes all end in
 * the same "Unknown", so a caller needs no error path.
 */
#include "session/language_name.h"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <array>
#include <utility>

namespace voxantra {
namespace {

// The size is written out by hand and must match the rows: a count too high would add empty pairs,
// and an empty code would then match one.
constexpr std::array<std::pair<std::string_view, std::string_view>, 29> kNames = {{
    {"zh", "Chinese"},   {"en", "English"},    {"ar", "Arabic"},     {"de", "German"},    {"fr", "French"},
    {"es", "Spanish"},   {"pt", "Portuguese"}, {"id", "Indonesian"}, {"it", "Italian"},   {"ko", "Korean"},
    {"ru", "Russian"},   {"th", "Thai"},       {"vi", "Vietnamese"}, {"ja", "Japanese"},  {"tr", "Turkish"},
    {"hi", "Hindi"},     {"ms", "Malay"},      {"nl", "Dutch"},      {"ur", "Urdu"},      {"nb", "Norwegian"},
    {"sv", "Swedish"},   {"da", "Danish"},     {"he", "Hebrew"},     {"fi", "Finnish"},   {"pl", "Polish"},
    {"is", "Icelandic"}, {"cs", "Czech"},      {"fa", "Persian"},    {"fil", "Filipino"},
}};

constexpr std::string_view kUnknown = "Unknown";
// Longer texts are no language code; ICU would only echo them back.
constexpr std::size_t kLongestCode = 32;

std::string icu_language_name(std::string_view code) {
  if (code.empty() || code.size() > kLongestCode) return std::string(kUnknown);
  // ICU reads up to a terminating NUL, which a string_view does not promise, hence the copy.
  const std::string id(code);
  UErrorCode status = U_ZERO_ERROR;
  std::array<UChar, 128> name{};
  const int32_t length = uloc_getDisplayLanguage(id.c_str(), "en", name.data(), name.size(), &status);
  // A warning means ICU fell back to echoing the code: it has no name for it.
  if (status != U_ZERO_ERROR || length <= 0) return std::string(kUnknown);
  std::array<char, 512> utf8{};
  int32_t utf8_length = 0;
  UErrorCode convert = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), utf8.size(), &utf8_length, name.data(), length, &convert);
  // A name that exactly fills the buffer gives only a warning, which U_FAILURE lets through, so it
  // is tested by name.
  if (U_FAILURE(convert) || convert == U_STRING_NOT_TERMINATED_WARNING) return std::string(kUnknown);
  std::string result(utf8.data(), static_cast<std::size_t>(utf8_length));
  if (result == "Unknown language") return std::string(kUnknown);  // ICU's name for "und" and "root"
  return result;
}

}  // namespace

std::string language_name(std::string_view code) {
  // The table wins over ICU, so "nb" gives "Norwegian"; "zh-CN" equals no row and goes on to ICU.
  for (const auto& [known, name] : kNames) {
    if (known == code) return std::string(name);
  }
  return icu_language_name(code);
}

}  // namespace voxantra
