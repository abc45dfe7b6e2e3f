/*
 * Stretches a string to its capacity so OPENSSL_cleanse reaches every byte it owns.
 */
#include "base/secret.h"

#include <openssl/crypto.h>

namespace voxantra {

void wipe_secret(std::string& secret) {
  secret.resize(secret.capacity());
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

}  // namespace voxantra
