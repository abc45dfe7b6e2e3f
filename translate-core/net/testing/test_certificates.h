#pragma once
// A certificate authority and one server certificate made at test time, so TLS tests need no files and no
// network: the client trusts `ca_pem`, the fake server presents `server_cert_pem`.
#include <string>
#include <vector>

namespace voxantra::testing {

struct TestCertificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

// The server certificate names `hosts` (IP addresses as IP entries, the rest as DNS names), valid for a day.
TestCertificates make_test_certificates(const std::vector<std::string>& hosts = {"127.0.0.1", "localhost"});

}  // namespace voxantra::testing
