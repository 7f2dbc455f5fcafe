// LDAPError: the error kind of the directory client, carrying an LDAP result code: the
// server's (49 invalid credentials, 32 no such object, ...) or one of the client's own codes,
// of which kNetworkError (200) marks every network failure: a dial that failed, a connection
// that was closed or lost.
//
// Texts read "LDAP Result Code 49 "Invalid credentials": <diagnostic>". Plain values and pure
// functions; any thread.
#pragma once

#include <string_view>

#include "platform/error.h"

namespace korva::platform::ldap {

inline constexpr int kNetworkError = 200;
inline constexpr int kEmptyPasswordError = 206;

struct LDAPError {
  int ResultCode = 0;
};

// An error of kind LDAPError with `code` and the diagnostic text `detail`.
platform::Error MakeLDAPError(int code, std::string_view detail);

// Whether `error`, or a cause that it wraps, is an LDAPError with this result code.
bool HasResultCode(const platform::Error& error, int code);

}  // namespace korva::platform::ldap
