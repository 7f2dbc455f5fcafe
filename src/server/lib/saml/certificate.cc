/*
 * Loads a certificate chain with its private key and parses the first certificate, returning all
 * three together or an error that tells which step failed.
 */
#include "server/lib/saml/certificate.h"

#include <utility>

namespace korva::server::lib::saml {

platform::Result<TLSCertificate> GetCertificate(std::string_view certificate_pem,
                                                std::string_view private_key_pem) {
  platform::Result<platform::x509::KeyPair> pair =
      platform::x509::LoadKeyPair(certificate_pem, private_key_pem);
  if (!pair) {
    return platform::Fail(platform::Error::Wrap("failed to load x509 key pair", pair.error()));
  }
  // `front()` needs a chain that is not empty, so this relies on a loaded pair holding at least
  // one certificate.
  platform::Result<platform::x509::Certificate> leaf =
      platform::x509::ParseCertificate(pair->chain.front());
  if (!leaf) {
    return platform::Fail(platform::Error::Wrap("failed to parse the certificate", leaf.error()));
  }
  // The chain is moved out only now, after its first entry has been parsed.
  return TLSCertificate{.Chain = std::move(pair->chain),
                        .PrivateKey = std::move(pair->private_key),
                        .Leaf = *std::move(leaf)};
}

}  // namespace korva::server::lib::saml
