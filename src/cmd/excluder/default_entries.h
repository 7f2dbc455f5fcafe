// The accounts that `default` marks as excluded: the directory's built-in users and groups, by
// their sAMAccountNames, in the order in which they are handled. Fixed when the program is
// built.
#pragma once

#include <array>
#include <string_view>

namespace korva::cmd::excluder {

inline constexpr std::array<std::string_view, 3> kDefaultUsers{"Administrator", "Guest", "krbtgt"};

inline constexpr std::array<std::string_view, 48> kDefaultGroups{
    "Access Control Assistance Operators",
    "Account Operators",
    "Administrators",
    "Allowed RODC Password Replication Group",
    "Backup Operators",
    "Cert Publishers",
    "Certificate Service DCOM Access",
    "Cloneable Domain Controllers",
    "Cryptographic Operators",
    "Denied RODC Password Replication Group",
    "Distributed COM Users",
    "DnsAdmins",
    "DnsUpdateProxy",
    "Domain Admins",
    "Domain Computers",
    "Domain Controllers",
    "Domain Guests",
    "Domain Users",
    "Enterprise Admins",
    "Enterprise Key Admins",
    "Enterprise Read-only Domain Controllers",
    "Event Log Readers",
    "Group Policy Creator Owners",
    "Guests",
    "Hyper-V Administrators",
    "IIS_IUSRS",
    "Incoming Forest Trust Builders",
    "Key Admins",
    "Network Configuration Operators",
    "Performance Log Users",
    "Performance Monitor Users",
    "Pre-Windows 2000 Compatible Access",
    "Print Operators",
    "Protected Users",
    "RAS and IAS Servers",
    "RDS Endpoint Servers",
    "RDS Management Servers",
    "RDS Remote Access Servers",
    "Read-only Domain Controllers",
    "Remote Desktop Users",
    "Remote Management Users",
    "Replicator",
    "Schema Admins",
    "Server Operators",
    "Storage Replica Administrators",
    "Terminal Server License Servers",
    "Users",
    "Windows Authorization Access Group",
};

}  // namespace korva::cmd::excluder
