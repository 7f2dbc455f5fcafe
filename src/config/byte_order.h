// ByteOrder: the settings form of a byte order, read from "LittleEndian" or "BigEndian".
//
// A plain value; any thread.
#pragma once

#include <string_view>

#include "platform/byte_order.h"
#include "platform/error.h"

namespace korva::config {

struct ByteOrder {
  platform::ByteOrder Value = platform::ByteOrder::LittleEndian();

  // Exactly "LittleEndian" or "BigEndian", letter case counting.
  platform::Error UnmarshalText(std::string_view text);
};

}  // namespace korva::config
