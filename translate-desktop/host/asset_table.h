#pragma once
// The web front end packed into the executable: one brotli stream per file, looked up by URL path.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace voxantra {

struct AssetEntry {
  std::string_view path;                     // begins with "/", case-sensitive
  std::span<const std::uint8_t> compressed;  // one brotli stream
};

class EmbeddedAssetTable {
 public:
  // `entries` must be sorted by path and unique.
  explicit EmbeddedAssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  std::span<const AssetEntry> entries() const { return entries_; }

  // The compressed entry stored under exactly this key, or none.
  const AssetEntry* find(std::string_view key) const;
  // The decompressed bytes under this key; none when absent or when the stream does not decompress.
  std::optional<std::vector<std::uint8_t>> load(std::string_view key) const;

 private:
  std::span<const AssetEntry> entries_;
};

// Decodes one brotli stream; none when it is damaged or truncated.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> compressed);

// The lookup key for a request path: one trailing "/" dropped, percent-decoded, "" -> "index.html", components joined
// with single "/" under a leading "/".
std::string asset_key_for_path(std::string_view request_path);

// The asset table packed from the UI build at build time.
const EmbeddedAssetTable& embedded_assets();

}  // namespace voxantra
