/*
 * Turns a request path into a lookup key and fetches the matching entry of the packed front end,
 * decompressed. asset_key_for_path decodes and splits the path into the form the table stores;
 * find then looks for that exact key by binary search, which needs the entries sorted, and load
 * passes the stream to brotli_decode. An absent key and a stream that does not decode both come
 * back as none, so callers of load cannot tell them apart.
 */
#include "host/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "base/utf8.h"

namespace voxantra {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // Both digits must be present and valid: %41 becomes A, while %4 at the end of the path and
    // %zz are copied as they stand.
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_digit(in[i + 1]);
      int lo = hex_digit(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

const AssetEntry* EmbeddedAssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  if (it == entries_.end() || it->path != key) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::load(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (!entry) return std::nullopt;
  return brotli_decode(entry->compressed);
}

std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::size_t avail_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::uint8_t buffer[64 * 1024];
  for (;;) {
    std::size_t avail_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // next_out marks how far this round filled the buffer. The output is kept before the result is
    // examined, because the round that ends in success can carry bytes too.
    out.insert(out.end(), buffer, next_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      if (avail_in != 0) return std::nullopt;  // trailing bytes after the stream
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // error, or the input ended before the stream did
  }
}

std::string asset_key_for_path(std::string_view request_path) {
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string decoded = utf8::to_valid_lossy(percent_decode(request_path));  // invalid UTF-8 is replaced
  std::string_view rest = decoded;
  if (rest.empty()) rest = "index.html";
  else if (rest.front() == '/') rest.remove_prefix(1);
  std::string key;
  std::size_t start = 0;
  while (start <= rest.size()) {
    // Splitting comes after decoding, so %2F separates components just as a plain slash does.
    std::size_t end = rest.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(start, end - start);
    if (!part.empty()) {
      key.push_back('/');
      key.append(part);
    }
    start = end + 1;
  }
  // Reached when no component is left: the path // loses one slash at the top and the other before
  // the loop, which gives the key /.
  if (key.empty()) key.push_back('/');
  return key;
}

}  // namespace voxantra
