#pragma once
// SHA-256 fed piece by piece, so that a large file is hashed while it is written or read, never held whole.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace voxantra {

class Sha256Stream {
 public:
  Sha256Stream();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the stream starts over afterwards.
  std::string finish_hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

// The digest of what remains to be read from `fd` (read to its end); the error is the system's message.
Result<std::string, std::string> sha256_of_fd(int fd);

// Digests compare ignoring ASCII case; an empty expectation never matches.
bool same_digest(std::string_view expected, std::string_view actual);

}  // namespace voxantra
