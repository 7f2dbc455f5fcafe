// GetCertificate: the service provider's TLS certificate of the SAML settings, loaded from the
// PEM texts of its certificate chain and private key.
//
// The chain must hold at least one certificate and the key must belong to the first one (see
// platform/x509.h for what the texts may hold). Failures: "failed to load x509 key pair: ..."
// when the pair does not load, "failed to parse the certificate: ..." when the first
// certificate does not parse as the leaf. No error quotes the PEM texts.
//
// Stateless; any thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/x509.h"

namespace korva::server::lib::saml {

struct TLSCertificate {
  // The DER form of each certificate of the chain, leaf first.
  std::vector<std::vector<std::uint8_t>> Chain;
  platform::x509::PrivateKey PrivateKey;
  // The first certificate of the chain, parsed.
  platform::x509::Certificate Leaf;
};

platform::Result<TLSCertificate> GetCertificate(std::string_view certificate_pem,
                                                std::string_view private_key_pem);

}  // namespace korva::server::lib::saml
