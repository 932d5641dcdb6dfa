// Certificates made at test time: a private authority, relay certificates it signs (for any
// names, valid or expired) and self-signed ones. Every file is PEM, written into one folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vqr::transport::testing {

struct IssuedCertificate {
  std::filesystem::path certificate;  // the certificate, then the authority's (the chain)
  std::filesystem::path key;
  std::string pin;  // SHA-256 of its public key, 64 hexadecimal digits
};

struct CertificateRequest {
  // Subject alternative names: dotted addresses become IP entries, anything else DNS entries.
  std::vector<std::string> names = {"127.0.0.1"};
  int valid_from_days = -1;  // relative to now
  int valid_until_days = 30;
  bool self_signed = false;  // signed by its own key instead of the authority's
};

class TestCertificates {
 public:
  // Makes the authority in `folder` (which must exist). Aborts the test program on failure.
  explicit TestCertificates(std::filesystem::path folder);

  // The authority's certificate, the file a client is told to trust.
  const std::filesystem::path& authority() const { return authority_file_; }
  // A key and certificate named `stem`.crt and `stem`.key.
  IssuedCertificate Issue(const std::string& stem, const CertificateRequest& request = {});

 private:
  std::filesystem::path folder_;
  std::filesystem::path authority_file_;
  std::string authority_key_pem_;
  std::string authority_certificate_pem_;
};

}  // namespace vqr::transport::testing
