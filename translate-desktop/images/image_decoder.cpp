/*
 * Turns picture bytes or a picture file into 8-bit RGBA. decode_image_file picks the format from
 * the name, opens and checks the file, reads it and passes the bytes to decode_image, which hands
 * them to the decoder for that format. The decoders share one order: get the dimensions, put them
 * through size_problem, and only then allocate the image and let the library decode. Failures
 * travel back as text, and library handles are released on the error paths too.
 */
#include "images/image_decoder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace voxantra {
namespace {

// Changes ASCII letters only and does not depend on the locale; other bytes, such as those of
// UTF-8 text, pass through.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// A decoder library's own text for an error; some give none (a null pointer) for codes they do not name.
std::string library_error(std::string_view format, const char* text, int code) {
  if (text && *text) return std::string(format) + ": " + text;
  return std::string(format) + ": the file is damaged (error " + std::to_string(code) + ")";
}

std::string gif_error(int code) { return library_error("GIF", GifErrorString(code), code); }

// The product is computed only once both sides are within max_side, so it cannot overflow 64 bits.
// With the default limits 8192 × 8192 is exactly the 67,108,864 pixels allowed, while 16384 ×
// 16384 passes the side check and fails on its area. A negative int cast by a caller becomes a
// huge number and fails the side check.
std::optional<std::string> size_problem(std::uint64_t w, std::uint64_t h, const DecodeLimits& limits) {
  if (w == 0 || h == 0) return "image has no pixels";
  if (w > limits.max_side || h > limits.max_side || w * h > limits.max_pixels) {
    return "image of " + std::to_string(w) + " \u00d7 " + std::to_string(h) + " pixels is too large";
  }
  return std::nullopt;
}

Result<Image, std::string> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // This step reads the header without decoding pixels, so the size can be refused while no pixel
  // buffer exists.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string why = png.message;
    png_image_free(&png);
    return make_err("PNG: " + why);
  }
  if (auto problem = size_problem(png.width, png.height, limits)) {
    png_image_free(&png);
    return make_err(*problem);
  }
  // Set between the two steps, this makes libpng convert palette, grey and 16-bit files to four
  // 8-bit samples, the layout the buffer below is sized for.
  png.format = PNG_FORMAT_RGBA;
  Image image = Image::blank(png.width, png.height, 4);
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), static_cast<png_int_32>(image.stride()), nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return make_err("PNG: " + why);
  }
  png_image_free(&png);
  return image;
}

// tjhandle is a plain void pointer, so the unique_ptr that owns it needs this deleter.
struct TjCloser {
  void operator()(void* h) const {
    if (h) tjDestroy(h);
  }
};

Result<Image, std::string> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  std::unique_ptr<void, TjCloser> tj(tjInitDecompress());
  // Without a handle there is no error text of its own to ask for; a null handle asks for the
  // library's global one.
  if (!tj) return make_err(library_error("JPEG", tjGetErrorStr2(nullptr), 0));
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &w, &h, &subsamp, &colorspace) != 0) {
    return make_err(library_error("JPEG", tjGetErrorStr2(tj.get()), tjGetErrorCode(tj.get())));
  }
  if (auto problem = size_problem(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), limits)) {
    return make_err(*problem);
  }
  Image image = Image::blank(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4);
  // A damaged or cut-off file is refused rather than shown half grey. A progressive file may split its picture into
  // any number of scans, each a full pass over the coefficients: past the library's limit (kMaxJpegScans) one small
  // file would hold the decoder for seconds, so such a file is refused with the library's text.
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), image.pixels.data(), w, 0, h, TJPF_RGBA,
                    TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    return make_err(library_error("JPEG", tjGetErrorStr2(tj.get()), tjGetErrorCode(tj.get())));
  }
  return image;
}

// The input position while giflib reads from memory. It stays at or below bytes.size(), because
// gif_read advances it by no more than what is left, so the subtraction there cannot wrap.
struct GifReader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// giflib calls this for input. It may deliver fewer bytes than asked, and 0 at the end, which
// giflib takes as a failed read; a negative request counts as 0.
int gif_read(GifFileType* gif, GifByteType* out, int n) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  const std::size_t take = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), r->bytes.size() - r->at);
  if (take == 0) return 0;  // an empty file has no data pointer to copy from
  std::memcpy(out, r->bytes.data() + r->at, take);
  r->at += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// The first frame, alone, in its own size; a transparent pixel becomes fully transparent.
Result<Image, std::string> decode_gif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // Declared before the handle so that it is destroyed after it: giflib keeps the pointer and
  // reads through it as long as the file is open.
  GifReader reader{bytes};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&reader, gif_read, &err));
  if (!gif) return make_err(gif_error(err));
  // Colour indices run from 0 to 255, so -1 matches no pixel until an extension names a
  // transparent index.
  int transparent = -1;
  // Walks the records in file order. Extensions ahead of the picture may set the transparent
  // index, and the first image record ends the loop with a picture or an error.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      return make_err(gif_error(gif->Error));
    }
    if (type == TERMINATE_RECORD_TYPE) return make_err(std::string("GIF: no image in the file"));
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) {
        return make_err(gif_error(gif->Error));
      }
      // An extension is a chain of sub-blocks that ends with a null pointer. It has to be read to
      // its end before the next record type can be asked for.
      while (ext) {
        // ext[0] is the block's length, bit 0 of ext[1] says whether there is a transparent
        // colour, and ext[4] is its index. A block of {4, 1, 0, 0, 5} makes index 5 transparent;
        // the length check comes first so that ext[4] lies inside the block.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext[0] >= 4 && (ext[1] & 1)) transparent = ext[4];
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          return make_err(gif_error(gif->Error));
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return make_err(gif_error(gif->Error));
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) return make_err(std::string("image has no pixels"));
    if (auto problem =
            size_problem(static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height), limits)) {
      return make_err(*problem);
    }
    // The picture's own colour table wins over the file's shared one. Both belong to the giflib
    // handle, so the pointer is valid only while gif is open.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) return make_err(std::string("GIF: no colour table"));
    const auto w = static_cast<std::uint32_t>(desc.Width), h = static_cast<std::uint32_t>(desc.Height);
    std::vector<GifPixelType> indices(static_cast<std::size_t>(w) * h);
    auto read_row = [&](std::uint32_t y) {
      return DGifGetLine(gif.get(), indices.data() + static_cast<std::size_t>(y) * w, static_cast<int>(w)) != GIF_ERROR;
    };
    if (desc.Interlace) {
      // Interlaced rows arrive in four passes and are stored at their final place. For a height of
      // 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      constexpr std::uint32_t kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (std::uint32_t y = kStart[pass]; y < h; y += kStep[pass]) {
          if (!read_row(y)) return make_err(gif_error(gif->Error));
        }
      }
    } else {
      for (std::uint32_t y = 0; y < h; ++y) {
        if (!read_row(y)) return make_err(gif_error(gif->Error));
      }
    }
    Image image = Image::blank(w, h, 4);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const int idx = indices[i];
      std::uint8_t* px = image.pixels.data() + i * 4;
      // An index past the end of the table keeps the zeros from Image::blank, so it shows as black
      // instead of reading outside the table.
      if (idx < map->ColorCount) {
        px[0] = map->Colors[idx].Red;
        px[1] = map->Colors[idx].Green;
        px[2] = map->Colors[idx].Blue;
      }
      px[3] = idx == transparent ? 0 : 255;
    }
    return image;
  }
}

Result<Image, std::string> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  int w = 0, h = 0;
  if (!WebPGetInfo(bytes.data(), bytes.size(), &w, &h)) return make_err(std::string("WebP: not a WebP file"));
  if (auto problem = size_problem(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h), limits)) {
    return make_err(*problem);
  }
  Image image = Image::blank(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), 4);
  // The buffer's size goes along with it, so the library refuses to decode into a buffer that is
  // too small.
  if (!WebPDecodeRGBAInto(bytes.data(), bytes.size(), image.pixels.data(), image.pixels.size(),
                          static_cast<int>(image.stride()))) {
    return make_err(std::string("WebP: the image data is damaged"));
  }
  return image;
}

// Takes errno by value, so closing the file on the way out cannot change the number reported.
// Error 2 reads "No such file or directory (os error 2)".
std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Only the part after the last slash counts, so "dir.png/file" has no extension. A name whose only
// dot comes first, such as ".png", has none either, and "a.b.gif" is judged by "gif".
std::optional<ImageFormat> format_from_extension(std::string_view path) {
  const auto slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  const std::string ext = lower(name.substr(dot + 1));
  if (ext == "png") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return ImageFormat::Jpeg;
  if (ext == "gif") return ImageFormat::Gif;
  if (ext == "webp") return ImageFormat::Webp;
  return std::nullopt;
}

Result<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                        const DecodeLimits& limits) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes, limits);
    case ImageFormat::Jpeg: return decode_jpeg(bytes, limits);
    case ImageFormat::Gif: return decode_gif(bytes, limits);
    case ImageFormat::Webp: return decode_webp(bytes, limits);
  }
  return make_err(std::string("unknown image format"));
}

Result<Image, std::string> decode_image_file(const std::string& path, const DecodeLimits& limits) {
  const auto format = format_from_extension(path);
  if (!format) return make_err(std::string("the file name has no known image extension (png, jpg, gif, webp)"));
  // O_NOFOLLOW fails when the last part of the path is a symbolic link. O_NONBLOCK keeps the open
  // from waiting for a writer on a named pipe, so the file type check below gets to run.
  FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)};
  if (file.fd < 0) return make_err(os_error(errno));
  struct stat st {};
  // Asks about the open descriptor, not the path, so the file checked is the one read even if the
  // name is replaced meanwhile.
  if (::fstat(file.fd, &st) != 0) return make_err(os_error(errno));
  if (!S_ISREG(st.st_mode)) return make_err(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > limits.max_file_bytes) {
    return make_err("file of " + std::to_string(st.st_size) + " bytes is too large");
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  // A read may return less than asked, so it repeats until the buffer is full. A signal only
  // causes a retry. A file that shrank ends early and the buffer is cut to what arrived; bytes
  // added after fstat are not read.
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_err(os_error(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return decode_image(bytes, *format, limits);
}

}  // namespace voxantra
