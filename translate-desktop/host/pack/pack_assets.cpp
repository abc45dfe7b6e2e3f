// Build-time tool: packs the UI build output into a C++ source holding one brotli stream per file.
//   pack_assets <dist-dir> <output.cpp>
// The output is rewritten only when the packed files changed, so an unchanged UI costs no recompile.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string url_path;
  std::string bytes;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t fnv1a(std::uint64_t h, const std::string& s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return (h ^ 0xff) * 1099511628211ull;
}

bool compress(const std::string& in, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// Served when the UI was not built: the executable still starts and says why the page is missing.
const char* kMissingUiPage =
    "<!doctype html><html lang=\"en\"><head><meta charset=\"UTF-8\"><title>Voxantra</title></head>"
    "<body style=\"background:#0a0a0f;color:#e2e2f0;font-family:sans-serif\">"
    "<p>The web front end was not built: run scripts/ui.sh build, then build again.</p></body></html>";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_assets <dist-dir> <output.cpp>\n");
    return 2;
  }
  fs::path dist = argv[1];
  fs::path output = argv[2];

  std::vector<File> files;
  std::error_code ec;
  if (fs::is_regular_file(dist / "index.html", ec)) {
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::string rel = fs::relative(it->path(), dist).generic_string();
      files.push_back({"/" + rel, read_all(it->path())});
    }
    if (ec) {
      std::fprintf(stderr, "pack_assets: cannot read %s: %s\n", dist.c_str(), ec.message().c_str());
      return 1;
    }
  } else {
    std::fprintf(stderr, "pack_assets: %s has no index.html; packing a placeholder page\n", dist.c_str());
    files.push_back({"/index.html", kMissingUiPage});
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.url_path < b.url_path; });

  std::uint64_t fp = 14695981039346656037ull;
  for (const auto& f : files) fp = fnv1a(fnv1a(fp, f.url_path), f.bytes);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "// packed assets fingerprint %016llx\n", static_cast<unsigned long long>(fp));

  {
    std::ifstream old(output);
    std::string first;
    if (old && std::getline(old, first) && first + "\n" == stamp) return 0;
  }

  std::ostringstream src;
  src << stamp << "// Generated at build time from the UI build output; do not edit.\n"
      << "#include <cstdint>\n\n#include \"host/asset_table.h\"\n\nnamespace voxantra {\nnamespace {\n\n";
  std::size_t raw_total = 0, packed_total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string packed;
    if (!compress(files[i].bytes, packed)) {
      std::fprintf(stderr, "pack_assets: brotli failed for %s\n", files[i].url_path.c_str());
      return 1;
    }
    raw_total += files[i].bytes.size();
    packed_total += packed.size();
    src << "// " << files[i].url_path << "\nconst std::uint8_t kAsset" << i << "[] = {";
    for (std::size_t k = 0; k < packed.size(); ++k) {
      if (k % 24 == 0) src << "\n";
      src << static_cast<unsigned>(static_cast<unsigned char>(packed[k])) << ",";
    }
    src << "\n};\n\n";
  }
  src << "const AssetEntry kEntries[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    src << "    {\"" << files[i].url_path << "\", {kAsset" << i << ", sizeof kAsset" << i << "}},\n";
  }
  src << "};\n\n}  // namespace\n\nconst EmbeddedAssetTable& embedded_assets() {\n"
      << "  static const EmbeddedAssetTable table{kEntries};\n  return table;\n}\n\n}  // namespace voxantra\n";

  fs::create_directories(output.parent_path(), ec);
  fs::path tmp = output;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << src.str();
    if (!out) {
      std::fprintf(stderr, "pack_assets: cannot write %s\n", tmp.c_str());
      return 1;
    }
  }
  fs::rename(tmp, output, ec);
  if (ec) {
    std::fprintf(stderr, "pack_assets: cannot write %s: %s\n", output.c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("pack_assets: %zu files, %zu bytes packed from %zu\n", files.size(), packed_total, raw_total);
  return 0;
}
