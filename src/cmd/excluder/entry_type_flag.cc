/*
 * Accepts the option's text only when it equals the text form of one of the two entry kinds; a
 * refusal leaves the kind already held untouched.
 */
#include "cmd/excluder/entry_type_flag.h"

#include <fmt/format.h>

namespace korva::cmd::excluder {

platform::Error entryTypeFlag::Set(std::string_view text) {
  using server::core::entry::Type;
  if (text != Type::User().String() && text != Type::Group().String()) {
    return platform::Error::New(fmt::format("not supported type: {}", text));
  }
  typ_ = Type(std::string(text));
  return {};
}

}  // namespace korva::cmd::excluder
