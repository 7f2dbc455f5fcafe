#include "server/lib/dn/ber.h"

#include <cstddef>
#include <cstdint>

namespace korva::server::lib::dn {
namespace {

constexpr std::string_view kEndOfContents{"\0\0", 2};

struct Header {
  // Identifier and length octets.
  std::size_t size = 0;
  bool indefinite = false;
  // Content octets, for a definite length.
  std::uint64_t length = 0;
};

platform::Error Failure(std::string text) { return platform::Error::New(std::move(text)); }

// The identifier and length octets of the element that starts at `at`.
platform::Result<Header> ReadHeader(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t next = at;
  if (next >= bytes.size()) {
    return platform::Fail(Failure("element missing"));
  }
  const unsigned char identifier = byte(next++);
  const bool constructed = (identifier & 0x20u) != 0;
  if ((identifier & 0x1Fu) == 0x1Fu) {
    // A high tag number follows in base-128 octets, all but the last with the top bit set.
    do {
      if (next >= bytes.size()) {
        return platform::Fail(Failure("identifier octets cut short"));
      }
    } while ((byte(next++) & 0x80u) != 0);
  }
  if (next >= bytes.size()) {
    return platform::Fail(Failure("length octets missing"));
  }
  Header header;
  const unsigned char first = byte(next++);
  if (first == 0x80) {
    if (!constructed) {
      return platform::Fail(Failure("indefinite length of a primitive element"));
    }
    header.indefinite = true;
  } else if (first < 0x80) {
    header.length = first;
  } else {
    const std::size_t count = first & 0x7Fu;
    if (count == 0x7F) {
      return platform::Fail(Failure("reserved length octet 0xff"));
    }
    if (count > sizeof(std::uint64_t)) {
      return platform::Fail(Failure("length too long"));
    }
    if (bytes.size() - next < count) {
      return platform::Fail(Failure("length octets cut short"));
    }
    for (std::size_t i = 0; i < count; ++i) {
      header.length = (header.length << 8) | byte(next++);
    }
  }
  header.size = next - at;
  return header;
}

}  // namespace

platform::Result<std::string_view> BERContent(std::string_view encoding) {
  const platform::Result<Header> header = ReadHeader(encoding, 0);
  if (!header) {
    return platform::Fail(header.error());
  }
  const std::size_t content_begin = header->size;
  std::size_t content_end = 0;
  std::size_t end = 0;
  if (!header->indefinite) {
    if (header->length > encoding.size() - content_begin) {
      return platform::Fail(Failure("content shorter than its length"));
    }
    content_end = content_begin + header->length;
    end = content_end;
  } else {
    // Skip the nested elements up to the end-of-contents marker that closes this one; each
    // nested element of indefinite length waits for a marker of its own. A loop rather than
    // recursion, so that deep nesting cannot exhaust the stack.
    std::size_t next = content_begin;
    std::size_t open = 1;
    while (open > 0) {
      if (encoding.substr(next).starts_with(kEndOfContents)) {
        next += kEndOfContents.size();
        if (--open == 0) {
          content_end = next - kEndOfContents.size();
        }
        continue;
      }
      if (next >= encoding.size()) {
        return platform::Fail(Failure("end-of-contents marker missing"));
      }
      const platform::Result<Header> inner = ReadHeader(encoding, next);
      if (!inner) {
        return platform::Fail(inner.error());
      }
      next += inner->size;
      if (inner->indefinite) {
        ++open;
      } else if (inner->length > encoding.size() - next) {
        return platform::Fail(Failure("content shorter than its length"));
      } else {
        next += inner->length;
      }
    }
    end = next;
  }
  if (end != encoding.size()) {
    return platform::Fail(Failure("trailing bytes after value"));
  }
  return encoding.substr(content_begin, content_end - content_begin);
}

}  // namespace korva::server::lib::dn
