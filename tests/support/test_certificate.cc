/*
 * Builds a fresh key and a certificate signed with it, then hands both out as PEM, in two files or
 * in two strings. Both public functions go through MakeKeyAndCertificate and differ only in where
 * OpenSSL's PEM writers send the text. Failures that are checked end in Fatal, which aborts the
 * test program, so callers get no error to handle.
 */
#include "tests/support/test_certificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

namespace korva::support {
namespace {

[[noreturn]] void Fatal(const char* what) {
  std::fprintf(stderr, "test certificate: %s\n", what);
  std::abort();
}

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct ExtensionDeleter {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
struct FileCloser {
  void operator()(FILE* file) const {
    std::fclose(file);  // NOLINT(cppcoreguidelines-owning-memory): the owner is the unique_ptr
  }
};

// Builds the extension from its text form. The certificate is passed as both issuer and subject
// because it signs itself. X509_add_ext stores a copy, so the unique_ptr still frees the original.
void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const std::unique_ptr<X509_EXTENSION, ExtensionDeleter> extension(
      X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1) {
    Fatal("cannot add an extension");
  }
}

std::unique_ptr<FILE, FileCloser> OpenForWriting(const std::filesystem::path& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) Fatal("cannot write into the folder");
  return file;
}

// A key and a self-signed certificate for it.
struct KeyAndCertificate {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key;
  std::unique_ptr<X509, CertificateDeleter> certificate;
};

KeyAndCertificate MakeKeyAndCertificate(const std::string& common_name) {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
  if (!key || !certificate) Fatal("cannot make a key");

  // The field counts from zero: 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1);
  // Starting an hour back lets a peer whose clock runs slightly behind accept it.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24L * 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME* name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                             0);
  // `name` points into the certificate, so the entry above has already changed the subject;
  // copying it as issuer makes the two equal.
  X509_set_issuer_name(certificate.get(), name);
  AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
  // Signing comes last because the signature covers the fields and extensions set above.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0) Fatal("cannot sign");

  return {std::move(key), std::move(certificate)};
}

// The PEM text that `write` puts into a memory stream.
template <typename Write>
std::string PemText(Write write) {
  const std::unique_ptr<BIO, BioDeleter> out(BIO_new(BIO_s_mem()));
  if (!out || write(out.get()) != 1) Fatal("cannot write the PEM text");
  char* data = nullptr;
  // The BIO keeps ownership of the bytes, which have no terminating zero, so they are copied by
  // length before `out` is freed.
  const long length = BIO_get_mem_data(out.get(), &data);
  return {data, static_cast<std::size_t>(length)};
}

}  // namespace

TlsFiles MakeSelfSignedCertificate(const std::filesystem::path& folder,
                                   const std::string& common_name) {
  const KeyAndCertificate made = MakeKeyAndCertificate(common_name);
  TlsFiles files{.certificate = folder / "certificate.pem", .private_key = folder / "key.pem"};
  // The null cipher leaves the key unencrypted, so it loads without a passphrase. The temporary
  // file handles close when the whole condition has been evaluated, before the paths are returned.
  if (PEM_write_X509(OpenForWriting(files.certificate).get(), made.certificate.get()) != 1 ||
      PEM_write_PrivateKey(OpenForWriting(files.private_key).get(), made.key.get(), nullptr,
                           nullptr, 0, nullptr, nullptr) != 1) {
    Fatal("cannot write the PEM files");
  }
  return files;
}

PemTexts MakeSelfSignedPem(const std::string& common_name) {
  const KeyAndCertificate made = MakeKeyAndCertificate(common_name);
  return {.certificate =
              PemText([&](BIO* out) { return PEM_write_bio_X509(out, made.certificate.get()); }),
          .private_key = PemText([&](BIO* out) {
            return PEM_write_bio_PrivateKey(out, made.key.get(), nullptr, nullptr, 0, nullptr,
                                            nullptr);
          })};
}

}  // namespace korva::support
