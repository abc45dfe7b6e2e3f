/*
 * Converts between bytes and padded Base64 text in the standard alphabet. Encoding turns three
 * bytes into four symbols; decoding gathers six bits per symbol and emits a byte once eight are
 * ready. Decoding is strict: foreign symbols, missing or misplaced padding and nonzero spare bits
 * are refused, with a message naming the cause.
 */
#include "base/base64.h"

#include <array>

namespace voxantra::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> t{};
  // Zero cannot mark an invalid byte, since it is the value of 'A'.
  for (auto& x : t) x = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kReverse = make_reverse();

DecodeError invalid_symbol(unsigned char c, std::size_t offset) {
  return DecodeError{"Invalid symbol " + std::to_string(c) + ", offset " + std::to_string(offset) + "."};
}

}  // namespace

// Rounds up to whole groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 symbols.
std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Appends to `out` without clearing it, so a caller can build on existing text.
void encode_into(std::span<const std::uint8_t> in, std::string& out) {
  std::size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  std::size_t rest = in.size() - i;
  // One byte fills two symbols, the second with four zero bits: 0x4D gives 19 and 16, hence
  // "TQ==".
  if (rest == 1) {
    std::uint32_t v = in[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t v = (in[i] << 16) | (in[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(encoded_size(bytes.size()));
  encode_into(bytes, out);
  return out;
}

Result<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text) {
  // A lone symbol in the last group carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return make_err(DecodeError{"Invalid input length."});
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  std::size_t pad_at = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') {
      pad_at = i;
      break;
    }
    int v = kReverse[c];  // NOLINT(bugprone-signed-char-misuse): -1 marks a byte outside the alphabet
    if (v < 0) return make_err(invalid_symbol(c, i));
    // Old bits fall off the top harmlessly: at most 12 are pending, and the shift and mask below
    // pick out just the needed ones.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  if (pad_at < text.size()) {
    // Padding only at the end, only to complete the last quantum, and nothing but '=' after it.
    for (std::size_t i = pad_at; i < text.size(); ++i) {
      if (text[i] != '=') return make_err(invalid_symbol(static_cast<unsigned char>(text[i]), i));
    }
    if (text.size() % 4 != 0 || text.size() - pad_at > 2 || pad_at % 4 < 2) {
      return make_err(DecodeError{"Invalid padding"});
    }
  } else if (text.size() % 4 != 0) {
    // Unpadded text such as "TQ" ends here, although its bits would yield a byte.
    return make_err(DecodeError{"Invalid padding"});
  }
  // Leftover bits of the last symbol must be zero (canonical encoding).
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) {
    std::size_t last = pad_at - 1;
    return make_err(DecodeError{"Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[last])) +
                                ", offset " + std::to_string(last) + "."});
  }
  return out;
}

}  // namespace voxantra::base64
