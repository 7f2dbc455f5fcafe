// Test certificates: a self-signed certificate for "localhost" and 127.0.0.1 made at test time
// with OpenSSL, for TLS servers that tests start (the stand-in HTTP server, a directory server
// over LDAPS) and for the certificate settings that records check.
//
// Any thread; each call makes a new key and certificate.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/stand_in_server.h"

namespace korva::support {

// Writes "certificate.pem" and "key.pem" into `folder`: an EC P-256 key and a certificate
// signed by it, valid from an hour ago for a day, whose subject is CN=`common_name` and whose
// alternative names are DNS:localhost and IP:127.0.0.1.
TlsFiles MakeSelfSignedCertificate(const std::filesystem::path& folder,
                                   const std::string& common_name = "localhost");

// The same certificate and key as PEM texts.
struct PemTexts {
  std::string certificate;
  std::string private_key;
};
PemTexts MakeSelfSignedPem(const std::string& common_name = "localhost");

}  // namespace korva::support
