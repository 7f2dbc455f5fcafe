// The distinguished-name look-up: finds a directory user's or group's DN by its
// sAMAccountName through the directory module of PowerShell, in the one shell process that the
// program keeps open for its whole run.
//
// The account name reaches the directory filter as one literal value whatever it holds: it is
// escaped for the filter's single-quoted value and then for the PowerShell double-quoted string
// around the filter, so that quotation marks (typographic ones included), dollar signs,
// backticks and line ends neither end the value or the command nor are expanded.
//
// Called from the main thread, one look-up at a time (the shell takes one command at a time).
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/powershell.h"

namespace korva::cmd::excluder {

// The look-up command for the entry kind ("user" or "group"), with "%s" left where the account
// name goes: Get-ADUser -Filter "sAMAccountName -eq '%s'" | Select-Object -ExpandProperty
// DistinguishedName (Get-ADGroup for groups).
std::string getADFilter(std::string_view kind);

// `name` written so that, put between the single quotes of the command of `getADFilter`, the
// filter receives exactly `name`.
std::string EscapeFilterValue(std::string_view name);

// The DN of the account of that kind and name, without trailing line ends; the empty text when
// the directory holds no such account. Fails with "failed to execute Get-ADUser command: ..."
// (for groups too) when the command fails or writes anything on standard error.
platform::Result<std::string> GetDN(platform::PowerShell& shell, std::string_view kind,
                                    std::string_view sam);

}  // namespace korva::cmd::excluder
