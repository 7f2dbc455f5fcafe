/*
 * Maps the numeric identifier of an attribute syntax to a display name, a readable flag and a kind
 * of value. RFCSyntax appends a number to the shared prefix, so RFCSyntax(15) yields
 * "1.3.6.1.4.1.1466.115.121.1.15", the key of "Directory String"; the five entries that lie
 * outside that prefix spell out their whole key. Syntaxes assembles these pairs into one
 * function-local table and gives callers a const reference to it, so a lookup neither copies the
 * table nor needs a lock.
 */
#include "server/lib/ldap/oid/syntax.h"

#include <string>

namespace korva::server::lib::ldap::oid {
namespace {

// The syntaxes of RFC 4517 (and RFC 2252 before it) share one prefix.
std::string RFCSyntax(int number) { return "1.3.6.1.4.1.1466.115.121.1." + std::to_string(number); }

}  // namespace

// The function-local static makes the table ready for a caller that runs during the start-up of
// another source file, and the language guarantees that threads racing on the first call build it
// once. Keys compare as text, not number by number, so the entry ending in ".10" comes before the
// one ending in ".2" when iterating. The transparent comparator lets find take a string_view
// without building a string. An identifier that is not in the table gives end() from find, which
// callers must check. Keys must stay distinct: the map keeps one entry per key and drops a
// repeated one without an error.
const std::map<std::string, Syntax, std::less<>>& Syntaxes() {
  // Names for the second column, whose values fill Syntax by position: name, flag, kind. The flag
  // and the kind are set separately and must agree when a row is added. Readable rows carry
  // kString, except Boolean (7) with kBoolean, INTEGER (27) with kNumber, and the two time
  // syntaxes (24 and 53) with kDatetime.
  constexpr bool kReadable = true;
  // Binary rows carry one of two kinds: kByte for Audio (4), Binary (5) and JPEG (28), and
  // kUnknown for the rest, such as the certificate syntaxes 8 to 10. Code that tests only for
  // kByte therefore misses most of the values that are not readable text.
  constexpr bool kBinary = false;
  // clang-format off
  static const std::map<std::string, Syntax, std::less<>> kTable{
      {RFCSyntax(1),  {"ACI Item",                        kBinary,   kUnknown}},
      {RFCSyntax(2),  {"Access Point",                    kReadable, kString}},
      {RFCSyntax(3),  {"Attribute Type Description",      kReadable, kString}},
      {RFCSyntax(4),  {"Audio",                           kBinary,   kByte}},
      {RFCSyntax(5),  {"Binary",                          kBinary,   kByte}},
      {RFCSyntax(6),  {"Bit String",                      kReadable, kString}},
      {RFCSyntax(7),  {"Boolean",                         kReadable, kBoolean}},
      {RFCSyntax(8),  {"Certificate",                     kBinary,   kUnknown}},
      {RFCSyntax(9),  {"Certificate List",                kBinary,   kUnknown}},
      {RFCSyntax(10), {"Certificate Pair",                kBinary,   kUnknown}},
      {RFCSyntax(11), {"Country String",                  kReadable, kString}},
      {RFCSyntax(12), {"DN",                              kReadable, kString}},
      {RFCSyntax(13), {"Data Quality Syntax",             kReadable, kString}},
      {RFCSyntax(14), {"Delivery Method",                 kReadable, kString}},
      {RFCSyntax(15), {"Directory String",                kReadable, kString}},
      {RFCSyntax(16), {"DIT Content Rule Description",    kReadable, kString}},
      {RFCSyntax(17), {"DIT Structure Rule Description",  kReadable, kString}},
      {RFCSyntax(18), {"DL Submit Permission",            kReadable, kString}},
      {RFCSyntax(19), {"DSA Quality Syntax",              kReadable, kString}},
      {RFCSyntax(20), {"DSE Type",                        kReadable, kString}},
      {RFCSyntax(21), {"Enhanced Guide",                  kReadable, kString}},
      {RFCSyntax(22), {"Facsimile Telephone Number",      kReadable, kString}},
      {RFCSyntax(23), {"Fax",                             kBinary,   kUnknown}},
      {RFCSyntax(24), {"Generalized Time",                kReadable, kDatetime}},
      {RFCSyntax(25), {"Guide",                           kReadable, kString}},
      {RFCSyntax(26), {"IA5 String",                      kReadable, kString}},
      {RFCSyntax(27), {"INTEGER",                         kReadable, kNumber}},
      {RFCSyntax(28), {"JPEG",                            kBinary,   kByte}},
      {RFCSyntax(29), {"Master And Shadow Access Points", kReadable, kString}},
      {RFCSyntax(30), {"Matching Rule Description",       kReadable, kString}},
      {RFCSyntax(31), {"Matching Rule Use Description",   kReadable, kString}},
      {RFCSyntax(32), {"Mail Preference",                 kReadable, kString}},
      {RFCSyntax(33), {"MHS OR Address",                  kReadable, kString}},
      {RFCSyntax(34), {"Name And Optional UID",           kReadable, kString}},
      {RFCSyntax(35), {"Name Form Description",           kReadable, kString}},
      {RFCSyntax(36), {"Numeric String",                  kReadable, kString}},
      {RFCSyntax(37), {"Object Class Description",        kReadable, kString}},
      {RFCSyntax(38), {"OID",                             kReadable, kString}},
      {RFCSyntax(39), {"Other Mailbox",                   kReadable, kString}},
      {RFCSyntax(40), {"Octet String",                    kReadable, kString}},
      {RFCSyntax(41), {"Postal Address",                  kReadable, kString}},
      {RFCSyntax(42), {"Protocol Information",            kReadable, kString}},
      {RFCSyntax(43), {"Presentation Address",            kReadable, kString}},
      {RFCSyntax(44), {"Printable String",                kReadable, kString}},
      {RFCSyntax(45), {"Subtree Specification",           kReadable, kString}},
      {RFCSyntax(46), {"Supplier Information",            kReadable, kString}},
      {RFCSyntax(47), {"Supplier Or Consumer",            kReadable, kString}},
      {RFCSyntax(48), {"Supplier And Consumer",           kReadable, kString}},
      {RFCSyntax(49), {"Supported Algorithm",             kBinary,   kUnknown}},
      {RFCSyntax(50), {"Telephone Number",                kReadable, kString}},
      {RFCSyntax(51), {"Teletex Terminal Identifier",     kReadable, kString}},
      {RFCSyntax(52), {"Telex Number",                    kReadable, kString}},
      {RFCSyntax(53), {"UTC Time",                        kReadable, kDatetime}},
      {RFCSyntax(54), {"LDAP Syntax Description",         kReadable, kString}},
      {RFCSyntax(55), {"Modify Rights",                   kReadable, kString}},
      {RFCSyntax(56), {"LDAP Schema Definition",          kReadable, kString}},
      {RFCSyntax(57), {"LDAP Schema Description",         kReadable, kString}},
      {RFCSyntax(58), {"Substring Assertion",             kReadable, kString}},
      {"1.2.840.113549.1.8.1.1",     {"PKCS-8",                 kBinary,   kUnknown}},
      {"1.3.6.1.1.1.0.0",            {"NIS Netgroup Triple",    kBinary,   kUnknown}},
      {"1.3.6.1.1.1.0.1",            {"Boot Parameter",         kBinary,   kUnknown}},
      {"1.3.6.1.1.16.1",             {"UUID",                   kReadable, kString}},
      {"1.3.6.1.4.1.4203.666.11.2.1", {"Change Sequence Number", kReadable, kString}},
  };
  // clang-format on
  return kTable;
}

}  // namespace korva::server::lib::ldap::oid
