// entryTypeFlag: the value of `manual`'s "-type" option: the entry kind "user" or "group",
// exactly (letter case counts).
//
// Its text form is always "type", whatever was set, so that the option's usage shows no
// default. A plain value of the main thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/flag/flag_set.h"
#include "server/core/entry/type.h"

namespace korva::cmd::excluder {

class entryTypeFlag final : public platform::flag::Value {
 public:
  // Takes "user" or "group"; any other text fails with "not supported type: <text>".
  platform::Error Set(std::string_view text) override;
  std::string String() const override { return "type"; }

  // The kind set; the empty kind while the option was not given.
  const server::core::entry::Type& Type() const { return typ_; }

 private:
  server::core::entry::Type typ_;
};

}  // namespace korva::cmd::excluder
