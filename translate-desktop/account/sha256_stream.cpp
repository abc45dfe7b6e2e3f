/*
 * Computes SHA-256 digests over data that arrives in pieces, through one OpenSSL context per
 * stream. sha256_of_fd feeds such a stream in 64 KiB blocks from the descriptor's current offset
 * and leaves it at the end, so a caller that reads again must rewind first.
 */
#include "account/sha256_stream.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/atomic_file.h"
#include "net/http_fields.h"

namespace voxantra {

Sha256Stream::Sha256Stream() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr); }

void Sha256Stream::update(std::string_view bytes) { EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()); }

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest, &length);
  // A finalised context takes no more data until it is initialised again.
  EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA7 becomes "a7", and 0x05 keeps its zero as "05".
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

Result<std::string, std::string> sha256_of_fd(int fd) {
  Sha256Stream hash;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_err(os_error_text(errno));
    if (n == 0) break;
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  return hash.finish_hex();
}

bool same_digest(std::string_view expected, std::string_view actual) {
  return !expected.empty() && http_fields::ascii_lower(expected) == http_fields::ascii_lower(actual);
}

}  // namespace voxantra
