/*
 * Tests decoding with pictures made on the spot. Helpers encode one small fixture through each
 * format's own library, or write PNG and JPEG bytes by hand where a library would not produce the
 * odd file wanted. The results go through decode_image directly, or through real files in a
 * temporary directory when names, links and file types matter. Refusals are checked by their text,
 * so a file turned away for the wrong reason fails the test.
 */
#include "images/image_decoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace voxantra {
namespace {

namespace fs = std::filesystem;

// A 4 × 2 picture: red, green, blue, white over black, grey, grey, grey.
Image fixture() {
  Image img = Image::blank(4, 2, 4);
  const std::uint8_t px[8][4] = {{255, 0, 0, 255}, {0, 255, 0, 255},     {0, 0, 255, 255},     {255, 255, 255, 255},
                                 {0, 0, 0, 255},   {128, 128, 128, 255}, {128, 128, 128, 255}, {128, 128, 128, 255}};
  std::memcpy(img.pixels.data(), px, sizeof px);
  return img;
}

std::vector<std::uint8_t> png_bytes(const Image& img) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = img.width;
  png.height = img.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // The first call has no buffer and only reports the size needed; the second writes, and size
  // then holds the bytes really used. A row stride of 0 means rows without padding.
  EXPECT_TRUE(png_image_write_to_memory(&png, nullptr, &size, 0, img.pixels.data(), 0, nullptr));
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(png_image_write_to_memory(&png, out.data(), &size, 0, img.pixels.data(), 0, nullptr));
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> jpeg_bytes(const Image& img) {
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  // Quality 100 without chroma subsampling keeps neighbouring colours apart, which matters in a
  // picture whose pixels are all next to a different colour. The library allocates buf, so it is
  // released with tjFree.
  EXPECT_EQ(tjCompress2(tj, img.pixels.data(), static_cast<int>(img.width), 0, static_cast<int>(img.height), TJPF_RGBA,
                        &buf, &size, TJSAMP_444, 100, 0),
            0);
  std::vector<std::uint8_t> out(buf, buf + size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

// An 8 × 8 grey progressive JPEG of one component whose coefficients are all zero, split into `scans` scans: the DC
// scan and then a first and refinement scans per AC coefficient, each of one coded block. Every code of its Huffman
// tables is the single one-bit code for symbol 0 (a DC difference of 0, an end of band), so each scan's data is one
// byte: that bit (or the DC refinement's bit) and the padding.
std::vector<std::uint8_t> progressive_jpeg(int scans) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  // The length field counts its own two bytes but not the marker, high byte first. The 65-byte
  // quantisation body below is therefore written with length 67, as 0 and 67.
  const auto segment = [&out](std::uint8_t marker, std::vector<std::uint8_t> body) {
    out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>((body.size() + 2) >> 8),
                           static_cast<std::uint8_t>(body.size() + 2)});
    out.insert(out.end(), body.begin(), body.end());
  };
  std::vector<std::uint8_t> quant = {0x00};
  quant.insert(quant.end(), 64, 1);
  segment(0xDB, quant);
  segment(0xC2, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});  // progressive, 8-bit, 8 × 8, one component
  for (std::uint8_t table : {0x00, 0x10}) {       // the DC and the AC table
    std::vector<std::uint8_t> huffman = {table, 1};
    huffman.insert(huffman.end(), 15, 0);
    huffman.push_back(0);
    segment(0xC4, huffman);
  }
  const auto scan = [&](std::uint8_t first, std::uint8_t last, std::uint8_t high, std::uint8_t low) {
    segment(0xDA, {1, 1, 0x00, first, last, static_cast<std::uint8_t>(high << 4 | low)});
    out.push_back(0x7F);
  };
  // Successive approximation from bit `top` down gives top + 1 scans per coefficient band.
  constexpr std::uint8_t kTop = 10;
  int made = 0;
  // Each band takes up to 11 scans and `made` counts across both loops. Asking for 440 fills bands
  // 0 to 39, 500 fills 45 bands and adds 5 scans of the next, and 704 fills all 64, the most this
  // can make.
  for (std::uint8_t band = 0; band < 64 && made < scans; ++band) {
    for (int bit = kTop; bit >= 0 && made < scans; --bit, ++made) {
      const auto low = static_cast<std::uint8_t>(bit);
      // `high` is the bit position the band's previous scan reached, and 0 marks its first scan.
      // For one band the pairs run (0, 10), (10, 9), (9, 8) down to (1, 0).
      scan(band, band, bit == kTop ? 0 : static_cast<std::uint8_t>(low + 1), low);
    }
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A progressive file past the decoder's scan limit (as a crafted one with hundreds of scans holds the decoder for
// seconds) is refused with the library's text; a progressive file within it decodes.
TEST(JpegScans, AFileWithTooManyScansIsRefused) {
  struct Case {
    int scans;
    std::optional<std::string> error;
  };
  // The two middle cases sit on either side of the limit: 500 scans decode and 501 do not. The
  // outer ones, 440 and 704, lie well within it and well past it.
  const Case cases[] = {
      {11 * 40, std::nullopt},
      {kMaxJpegScans, std::nullopt},
      {kMaxJpegScans + 1, "JPEG: Progressive JPEG image has more than 500 scans"},
      {11 * 64, "JPEG: Progressive JPEG image has more than 500 scans"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scans);
    const auto bytes = progressive_jpeg(c.scans);
    auto image = decode_image(bytes, ImageFormat::Jpeg);
    if (!c.error) {
      ASSERT_TRUE(image) << image.error();
      EXPECT_EQ(image->width, 8u);
      EXPECT_EQ(image->pixels.at(0), 128);  // all coefficients zero: mid grey
    } else {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error(), *c.error);
    }
  }
}

// UserData is the vector given to EGifOpen. Returning n reports a complete write; a smaller count
// would make giflib fail.
int gif_write(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Takes only the size from the picture. The colours and index rows are written out here, so they
// must be changed together with fixture().
std::vector<std::uint8_t> gif_bytes(const Image& img) {
  std::vector<std::uint8_t> out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gif_write, &err);
  // giflib wants a colour count that is a power of two, so the six colours used are padded to
  // eight; the last two stay black and no row refers to them.
  GifColorType colors[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128}};
  ColorMapObject* map = GifMakeMapObject(8, colors);
  EGifPutScreenDesc(gif, static_cast<int>(img.width), static_cast<int>(img.height), 8, 0, map);
  EGifPutImageDesc(gif, 0, 0, static_cast<int>(img.width), static_cast<int>(img.height), false, nullptr);
  GifPixelType rows[2][4] = {{0, 1, 2, 3}, {4, 5, 5, 5}};
  for (auto& row : rows) EGifPutLine(gif, row, 4);
  // Closing writes the end of the file into `out`, so it has to happen before the bytes are
  // returned.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

// Lossless encoding of fully opaque pixels gives back the same values, which is why the test can
// ask for a tolerance of 0.
std::vector<std::uint8_t> webp_bytes(const Image& img) {
  std::uint8_t* buf = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(img.pixels.data(), static_cast<int>(img.width),
                                                  static_cast<int>(img.height), static_cast<int>(img.stride()), &buf);
  std::vector<std::uint8_t> out(buf, buf + size);
  WebPFree(buf);
  return out;
}

// A PNG of `w` × `h` that ends after its header: small on disk, enormous if anybody believed it.
std::vector<std::uint8_t> png_header_only(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
  };
  be32(w);
  be32(h);
  for (std::uint8_t b : {8, 6, 0, 0, 0}) out.push_back(b);
  // A PNG checksum covers the chunk's type and data but not its length. The type starts at offset
  // 12, after the 8-byte signature and the 4-byte length, and 4 + 13 bytes make 17. A wrong
  // checksum would get the file refused for damage before its size was judged.
  be32(static_cast<std::uint32_t>(crc32(0, out.data() + 12, 17)));
  // libpng reads header information up to the first IDAT chunk, so one must follow for the size to
  // be reported. Its 16 bytes are zeros, and the checksum skips the length field and covers 4 + 16
  // = 20 bytes.
  const std::size_t idat = out.size();
  be32(16);
  for (char c : std::string("IDAT")) out.push_back(static_cast<std::uint8_t>(c));
  out.resize(out.size() + 16, 0);
  be32(static_cast<std::uint32_t>(crc32(0, out.data() + idat + 4, 20)));
  return out;
}

// Gives each test a directory of its own and removes it afterwards. The process id in the name
// keeps test programs that run at the same time apart.
class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vox-img-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the path goes to a decoder.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  fs::path dir_;
};

TEST_F(ImageFiles, EveryFormatDecodesToTheSamePixels) {
  const Image want = fixture();
  struct Case {
    std::string name;
    std::vector<std::uint8_t> bytes;
    int tolerance;
  };
  // The mixed-case names also check that extensions ignore case. JPEG gets a tolerance of 40
  // because it is lossy; the other formats must match exactly.
  for (const Case& c : std::vector<Case>{{"a.png", png_bytes(want), 0},
                                         {"b.JPG", jpeg_bytes(want), 40},
                                         {"c.jpeg", jpeg_bytes(want), 40},
                                         {"d.Jfif", jpeg_bytes(want), 40},
                                         {"e.gif", gif_bytes(want), 0},
                                         {"f.webp", webp_bytes(want), 0}}) {
    auto img = decode_image_file(write(c.name, c.bytes));
    ASSERT_TRUE(img.ok()) << c.name << ": " << img.error();
    ASSERT_EQ(img->width, 4u) << c.name;
    ASSERT_EQ(img->height, 2u) << c.name;
    ASSERT_EQ(img->channels, 4u);
    for (std::size_t i = 0; i < want.pixels.size(); ++i) {
      EXPECT_NEAR(img->pixels[i], want.pixels[i], c.tolerance) << c.name << " byte " << i;
    }
  }
}

TEST_F(ImageFiles, BadInputIsRefusedBeforeAnyPixelBuffer) {
  auto jpeg = jpeg_bytes(fixture());
  jpeg.resize(jpeg.size() / 2);
  const std::string picture = write("real.png", png_bytes(fixture()));
  fs::create_directories(dir_ / "folder.png");
  // The pipe has no writer, so a blocking open would hang the test here instead of failing it.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  // The link leads to a PNG that decodes, so only the link itself can be the cause of the refusal.
  fs::create_symlink(picture, dir_ / "link.png");
  struct Case {
    std::string path;
    std::string error_part;
  };
  // A width of 16385 is one above the default side limit. The file "png.jpg" holds a real PNG and
  // still gets a JPEG error, because the name picks the decoder, not the content. The folder opens
  // without trouble and is turned away by the file type check.
  for (const Case& c : std::vector<Case>{
           {write("bomb.png", png_header_only(60000, 60000)), "60000 \u00d7 60000 pixels is too large"},
           {write("wide.png", png_header_only(16385, 1)), "too large"},
           {write("cut.jpg", jpeg), "JPEG"},
           {write("png.jpg", png_bytes(fixture())), "JPEG"},
           {write("noext", png_bytes(fixture())), "no known image extension"},
           {write("garbage.gif", {1, 2, 3}), "GIF"},
           // A whole image descriptor with nothing after it: the library fails without naming its error.
           {write("descriptor.gif",
                  {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0}),
            "GIF: the file is damaged"},
           {write("empty.gif", {}), "GIF: "},
           {write("garbage.webp", {1, 2, 3}), "WebP"},
           {(dir_ / "missing.png").string(), "No such file or directory (os error 2)"},
           {(dir_ / "folder.png").string(), "not a regular file"},
           {(dir_ / "pipe.png").string(), "not a regular file"},
           {(dir_ / "link.png").string(), "(os error 40)"},
       }) {
    auto img = decode_image_file(c.path);
    ASSERT_FALSE(img.ok()) << c.path;
    EXPECT_NE(img.error().find(c.error_part), std::string::npos) << c.path << ": " << img.error();
  }
}

TEST_F(ImageFiles, TheFileSizeLimitHolds) {
  DecodeLimits limits;
  // A PNG's signature and header chunk alone take 33 bytes, so any PNG exceeds this limit.
  limits.max_file_bytes = 10;
  auto img = decode_image_file(write("big.png", png_bytes(fixture())), limits);
  ASSERT_FALSE(img.ok());
  EXPECT_NE(img.error().find("too large"), std::string::npos);
}

TEST(ImageFormat, ExtensionsInAnyCase) {
  EXPECT_EQ(format_from_extension("/a/b.PNG"), ImageFormat::Png);
  EXPECT_EQ(format_from_extension("x.JpE"), ImageFormat::Jpeg);
  EXPECT_EQ(format_from_extension("x.webp"), ImageFormat::Webp);
  // The dot belongs to the directory, not to the file name.
  EXPECT_EQ(format_from_extension("dir.png/file"), std::nullopt);
  // A leading dot marks a hidden file, not an extension.
  EXPECT_EQ(format_from_extension(".png"), std::nullopt);
  EXPECT_EQ(format_from_extension("x.bmp"), std::nullopt);
}

}  // namespace
}  // namespace voxantra
