// GzipOfZeros: a small gzip body that decodes to a great many zero bytes, for tests and
// benchmarks of a client that must bound what an answer unfolds to.
//
// The deflate stream is written by hand, without a compression library: one fixed-Huffman block
// of a literal zero followed by back-references of 258 bytes at distance 1, 13 bits each, so
// the body is about 1/159 of what it decodes to. The gzip trailer carries the right CRC-32 and
// length, so a decoder that reads to the end accepts it.
//
// Any thread.
#pragma once

#include <cstddef>
#include <string>

namespace korva::support {

// A gzip member whose content is `decoded_size` zero bytes.
std::string GzipOfZeros(std::size_t decoded_size);

}  // namespace korva::support
