#include "platform/x509.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <optional>

namespace korva::platform::x509 {
namespace {

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct OpenSslFree {
  void operator()(void* memory) const { OPENSSL_free(memory); }
};
template <typename T>
using OpenSslMemory = std::unique_ptr<T, OpenSslFree>;

// Leaves this thread's OpenSSL error queue empty on every way out, so that no later call of
// another library on the thread reads a stale error.
class ErrorQueueGuard {
 public:
  ErrorQueueGuard() = default;
  ~ErrorQueueGuard() { ERR_clear_error(); }
  ErrorQueueGuard(const ErrorQueueGuard&) = delete;
  ErrorQueueGuard& operator=(const ErrorQueueGuard&) = delete;
};

// One block of PEM text: its kind ("CERTIFICATE"), whether its headers mark it as encrypted,
// and its decoded bytes.
struct PemBlock {
  std::string kind;
  bool encrypted = false;
  std::vector<std::uint8_t> bytes;
};

// The blocks of a PEM text, in order. Text outside the blocks is passed over; a block that is
// begun but cannot be read refuses the text.
Result<std::vector<PemBlock>> ReadPemBlocks(std::string_view text, std::string_view input_name) {
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return Fail(Error::New(std::string(input_name) + " is too large"));
  }
  const std::unique_ptr<BIO, BioFree> bio(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) {
    return Fail(Error::New("out of memory"));
  }
  std::vector<PemBlock> blocks;
  while (true) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    ERR_clear_error();
    if (PEM_read_bio(bio.get(), &name, &header, &data, &length) != 1) {
      const unsigned long error = ERR_peek_last_error();
      if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
        return blocks;  // no further block
      }
      return Fail(Error::New("malformed PEM block in the " + std::string(input_name)));
    }
    const OpenSslMemory<char> owned_name(name);
    const OpenSslMemory<char> owned_header(header);
    const OpenSslMemory<unsigned char> owned_data(data);
    const std::string_view headers = header == nullptr ? "" : header;
    blocks.push_back(PemBlock{.kind = name,
                              .encrypted = headers.find("ENCRYPTED") != std::string_view::npos,
                              .bytes = std::vector<std::uint8_t>(data, data + length)});
  }
}

bool IsPrivateKeyKind(std::string_view kind) {
  return kind == "PRIVATE KEY" || kind.ends_with(" PRIVATE KEY");
}

Result<PrivateKey> ParsePrivateKey(const PemBlock& block) {
  if (block.encrypted || block.kind == "ENCRYPTED PRIVATE KEY") {
    return Fail(Error::New("the private key is encrypted"));
  }
  const unsigned char* next = block.bytes.data();
  std::shared_ptr<evp_pkey_st> key(
      d2i_AutoPrivateKey(nullptr, &next, static_cast<long>(block.bytes.size())), EVP_PKEY_free);
  if (!key) {
    return Fail(Error::New("failed to parse the private key"));
  }
  return PrivateKey(std::move(key));
}

}  // namespace

std::string Certificate::Subject() const {
  const std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_mem()));
  if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate_.get()), 0,
                                 XN_FLAG_RFC2253) < 0) {
    return {};
  }
  char* text = nullptr;
  const long length = BIO_get_mem_data(out.get(), &text);
  return {text, static_cast<std::size_t>(length)};
}

Result<Certificate> ParseCertificate(std::span<const std::uint8_t> der) {
  const ErrorQueueGuard guard;
  const unsigned char* next = der.data();
  std::shared_ptr<x509_st> certificate(d2i_X509(nullptr, &next, static_cast<long>(der.size())),
                                       X509_free);
  if (!certificate || next != der.data() + der.size()) {
    return Fail(Error::New("malformed certificate"));
  }
  return Certificate(std::move(certificate));
}

Result<KeyPair> LoadKeyPair(std::string_view certificate_pem, std::string_view key_pem) {
  const ErrorQueueGuard guard;
  Result<std::vector<PemBlock>> certificate_blocks =
      ReadPemBlocks(certificate_pem, "certificate input");
  if (!certificate_blocks) {
    return Fail(certificate_blocks.error());
  }
  KeyPair pair;
  bool key_among_certificates = false;
  for (PemBlock& block : *certificate_blocks) {
    if (block.kind == "CERTIFICATE") {
      pair.chain.push_back(std::move(block.bytes));
    } else if (IsPrivateKeyKind(block.kind)) {
      key_among_certificates = true;
    }
  }
  if (pair.chain.empty()) {
    return Fail(Error::New(key_among_certificates
                               ? "no certificate in the certificate input, but a private key: "
                                 "the two inputs may have been switched"
                               : "no certificate PEM data in the certificate input"));
  }

  Result<std::vector<PemBlock>> key_blocks = ReadPemBlocks(key_pem, "key input");
  if (!key_blocks) {
    return Fail(key_blocks.error());
  }
  std::optional<PemBlock> key_block;
  bool certificate_among_keys = false;
  for (PemBlock& block : *key_blocks) {
    if (IsPrivateKeyKind(block.kind)) {
      key_block = std::move(block);
      break;
    }
    certificate_among_keys = certificate_among_keys || block.kind == "CERTIFICATE";
  }
  if (!key_block) {
    return Fail(Error::New(certificate_among_keys
                               ? "no private key in the key input, but a certificate: the two "
                                 "inputs may have been switched"
                               : "no private key PEM data in the key input"));
  }
  Result<PrivateKey> key = ParsePrivateKey(*key_block);
  if (!key) {
    return Fail(key.error());
  }

  Result<Certificate> leaf = ParseCertificate(pair.chain.front());
  if (!leaf) {
    return Fail(Error::Wrap("the first certificate", leaf.error()));
  }
  if (X509_check_private_key(leaf->Native(), key->Native()) != 1) {
    return Fail(
        Error::New("the private key does not match the public key of the first certificate"));
  }
  pair.private_key = *std::move(key);
  return pair;
}

}  // namespace korva::platform::x509
