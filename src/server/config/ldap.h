// LDAP: the configuration on which the server library's directory client and its pool run:
// where the directory servers are and how to bind (`LDAPConnection`), which attributes, bases
// and filters describe users and groups (`LDAPOperation`), what a polling agent leaves out
// (`LDAPAgent`), and the kind of directory server (`ServerType`). The three parts are base
// classes, so that their members and operations are those of `LDAP` itself.
//
// The record holds the bind password in clear: it has no log form and is never logged whole.
// `MarshalJSON` writes its public part only, never the connection or agent parts.
//
// A plain value; the operations only read it, so any number of threads may call them on a
// record that nobody changes meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/duration.h"
#include "platform/error.h"
#include "platform/ldap/connection.h"

namespace korva::server::config {

struct LDAPConnection {
  bool Enabled = false;
  // Exactly "ldaps" means LDAP over TLS; any other text plain LDAP.
  std::string Scheme;
  // Tried in this order.
  std::vector<std::string> Hosts;
  std::int64_t Port = 0;
  // Skips the check of the server's certificate on "ldaps".
  bool SecureSkip = false;
  // Empty: clients do not bind.
  std::string BindDN;
  std::string BindPasswd;
  // How many pooled clients may exist at once.
  std::int64_t ClientPoolSize = 0;
};

struct LDAPOperation {
  std::string UserUniqueAttribute;
  std::string GroupUniqueAttribute;
  // "memberUid" (any case): groups list their members by user identifier; any other name: by
  // distinguished name.
  std::string GroupMemberAttribute;
  std::string GroupMemberValueFormat;
  std::string SearchBase;
  std::string CredentialsSearchBase;
  std::string UserSearchBase;
  std::string UserSearchFilter;
  std::string GroupSearchBase;
  std::string GroupSearchFilter;
  std::vector<std::string> ExcludeLoggingAttributes;
  std::uint32_t MinimumUIDNumber = 0;
  std::uint32_t MinimumGIDNumber = 0;
  // Derived by the directory settings sections when they convert into this record.
  std::string LowerCredentialsDN;
  std::string LowerSearchBase;
  std::string LowerUserSearchBase;
  std::string LowerGroupSearchBase;
  std::vector<std::string> LowerExcludeLoggingAttributes;
  std::string GroupsByMemberFilterTemeplate;

  // Whether groups list their members by user identifier rather than by distinguished name.
  bool ListsMembersByUID() const;

  // The member value to compare and store: as given under user-identifier membership, else
  // read as a distinguished name and printed in normal form ("" stays ""). Fails with
  // "failed to normalize dn string: %w" around the reader's error.
  platform::Result<std::string> NormalizeGroupMemberValue(std::string_view value) const;

  // The value under which the user `entry` is listed in a group's member attribute: under
  // user-identifier membership the first value of its first attribute named
  // `UserUniqueAttribute` (any case), failing with "failed to get uid from attr: %s" and the
  // entry's name when there is none; otherwise the entry's name exactly as it carries it.
  platform::Result<std::string> GetUserMemberID(const platform::ldap::Entry& entry) const;
};

struct LDAPAgent {
  std::vector<std::string> ExcludeAttributes;
  std::string UserGroupLinkAttribute;
  platform::Duration PollingTime;
};

// The kind of directory server; nothing checks the value.
using ServerType = std::string;
inline constexpr std::string_view kOpenLDAPServer = "openldap";
inline constexpr std::string_view kActiveDirectoryServer = "ad";

struct LDAP : LDAPConnection, LDAPOperation, LDAPAgent {
  config::ServerType ServerType;

  // One JSON object of exactly eleven strings, "serverType" and the ten texts of the
  // operation part, in byte order of their keys, "<", ">" and "&" left unescaped, and one
  // newline at the end. Never fails in practice.
  platform::Result<std::string> MarshalJSON() const;
};

}  // namespace korva::server::config
