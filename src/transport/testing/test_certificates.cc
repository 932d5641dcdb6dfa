/*
 * Creates a private certificate authority and signs relay certificates with it through OpenSSL.
 * The constructor makes a P-256 key and a self-signed authority certificate, keeps both only as
 * PEM text in members, and writes the certificate to authority.crt. Each Issue call parses that
 * text back into objects, makes a fresh key and certificate, and writes the certificate file and
 * the key file into the folder. Every OpenSSL step that must succeed goes through Require, which
 * ends the program instead of returning an error.
 */
#include "transport/testing/test_certificates.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "transport/tls/tls_trust.h"

namespace vqr::transport::testing {

namespace {

// Prints the name of the failed step to stderr and aborts, so no caller has to handle a missing
// key or certificate.
void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "test certificates: %s failed\n", what);
  std::abort();
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

Key NewKey() {
  // EVP_EC_gen makes an elliptic-curve key on the named curve; the deleter frees it when the Key
  // goes away.
  Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  Require(key != nullptr, "key generation");
  return key;
}

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Written without a cipher or password, so both the files and the text kept in memory can be
  // read back without a passphrase.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  // The memory BIO's data is not NUL-terminated, so its length comes from BIO_get_mem_data, and
  // the copy must be made before BIO_free releases the buffer.
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

std::string CertificatePem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(bio);
  return pem;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject go into the context because extensions such as the subject key identifier
  // ("hash") are computed from them; for a self-signed certificate both are the certificate
  // itself.
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  Require(extension != nullptr, "certificate extension");
  // X509_add_ext stores a copy, so the local extension is freed right after.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

Certificate MakeCertificate(EVP_PKEY* key, const std::string& common_name, X509* issuer,
                            int from_days, int until_days) {
  Certificate certificate(X509_new(), &X509_free);
  // Shared by every call, so serials climb 1001, 1002, and so on within one run of the program.
  static long serial = 1000;
  // The value 2 means X.509 version 3, which the extensions added later require.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), ++serial);
  // Validity is counted in whole days from now: from_days -1 and until_days 30 give a window from
  // 86400 seconds ago to 2592000 seconds ahead.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), static_cast<long>(from_days) * 86400);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), static_cast<long>(until_days) * 86400);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // With no issuer the certificate names itself as issuer; the signature is added later by the
  // caller.
  X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  return certificate;
}

void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Checking good() after the write catches a folder that is missing or cannot be written.
  Require(out.good(), "writing a certificate file");
}

std::string PinOf(EVP_PKEY* key) {
  unsigned char* der = nullptr;
  // i2d_PUBKEY allocates der and encodes the SubjectPublicKeyInfo, the same encoding that CheckPin
  // in the TLS client hashes from a presented certificate, so the pins match.
  const int length = i2d_PUBKEY(key, &der);
  Require(length > 0, "public key encoding");
  const tls::KeyPin pin =
      tls::PinOfPublicKey(std::string_view(reinterpret_cast<const char*>(der), length));
  OPENSSL_free(der);
  return tls::FormatKeyPin(pin);
}

}  // namespace

TestCertificates::TestCertificates(std::filesystem::path folder) : folder_(std::move(folder)) {
  Key key = NewKey();
  Certificate certificate = MakeCertificate(key.get(), "Velquor Test Authority", nullptr, -1, 365);
  // CA:TRUE and keyCertSign let this certificate sign others; it serves as its own issuer in the
  // extension context.
  AddExtension(certificate.get(), certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate.get(), certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(certificate.get(), certificate.get(), NID_subject_key_identifier, "hash");
  Require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "signing the authority");
  authority_key_pem_ = KeyPem(key.get());
  authority_certificate_pem_ = CertificatePem(certificate.get());
  authority_file_ = folder_ / "authority.crt";
  Write(authority_file_, authority_certificate_pem_);
}

IssuedCertificate TestCertificates::Issue(const std::string& stem,
                                          const CertificateRequest& request) {
  BIO* bio =
      BIO_new_mem_buf(authority_key_pem_.data(), static_cast<int>(authority_key_pem_.size()));
  // The authority is rebuilt from its PEM text on every call, because only the text is kept in
  // members.
  Key authority_key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr), &EVP_PKEY_free);
  BIO_free(bio);
  bio = BIO_new_mem_buf(authority_certificate_pem_.data(),
                        static_cast<int>(authority_certificate_pem_.size()));
  Certificate authority(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr), &X509_free);
  BIO_free(bio);
  Require(authority_key && authority, "reading the authority back");

  Key key = NewKey();
  // The first requested name becomes the common name; with no names the stem is used, so names {}
  // with stem "relay" gives CN relay.
  const std::string common_name = request.names.empty() ? stem : request.names.front();
  X509* issuer = request.self_signed ? nullptr : authority.get();
  Certificate certificate = MakeCertificate(key.get(), common_name, issuer, request.valid_from_days,
                                            request.valid_until_days);
  std::string names;
  for (const std::string& name : request.names) {
    in_addr v4{};
    if (!names.empty()) names += ",";
    names += (inet_pton(AF_INET, name.c_str(), &v4) == 1 ? "IP:" : "DNS:") + name;
  }
  X509* extension_issuer = issuer != nullptr ? issuer : certificate.get();
  // An empty names list adds no subject alternative name extension at all.
  if (!names.empty()) {
    AddExtension(certificate.get(), extension_issuer, NID_subject_alt_name, names);
  }
  AddExtension(certificate.get(), extension_issuer, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate.get(), extension_issuer, NID_ext_key_usage, "serverAuth");
  Require(X509_sign(certificate.get(), request.self_signed ? key.get() : authority_key.get(),
                    EVP_sha256()) > 0,
          "signing a certificate");
  IssuedCertificate issued;
  issued.certificate = folder_ / (stem + ".crt");
  issued.key = folder_ / (stem + ".key");
  // For a certificate signed by the authority, the file holds the leaf followed by the authority's
  // certificate, so a server that loads it sends the whole chain; a self-signed certificate is
  // written alone.
  Write(issued.certificate, CertificatePem(certificate.get()) +
                                (request.self_signed ? std::string() : authority_certificate_pem_));
  Write(issued.key, KeyPem(key.get()));
  issued.pin = PinOf(key.get());
  return issued;
}

}  // namespace vqr::transport::testing
