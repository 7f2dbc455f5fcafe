// The placeholder "%{comma}" (in any letter case) that CSV texts may hold in place of a comma,
// as the pattern "(?i)\%\{comma\}", compiled once on first use.
//
// Any thread.
#pragma once

#include <re2/re2.h>

namespace korva::server::api::csv {

const re2::RE2& CommaPlaceholder();

}  // namespace korva::server::api::csv
