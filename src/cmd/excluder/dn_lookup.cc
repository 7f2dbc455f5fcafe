#include "cmd/excluder/dn_lookup.h"

#include <cstddef>
#include <string>

#include "platform/log/logger.h"
#include "platform/log/value.h"

namespace korva::cmd::excluder {
namespace {

namespace log = platform::log;

constexpr std::string_view kNamePlaceholder = "%s";

// The typographic quotation marks U+2018 to U+201E share their first two UTF-8 bytes.
constexpr char kQuoteLead0 = '\xE2';
constexpr char kQuoteLead1 = '\x80';

enum class Quote { kNone, kSingle, kDouble };

// What kind of quotation mark starts at `at`, and how many bytes it takes.
Quote QuoteAt(std::string_view text, std::size_t at, std::size_t& size) {
  size = 1;
  if (text[at] == '\'') {
    return Quote::kSingle;
  }
  if (text[at] == '"') {
    return Quote::kDouble;
  }
  if (at + 2 < text.size() && text[at] == kQuoteLead0 && text[at + 1] == kQuoteLead1) {
    const auto last = static_cast<unsigned char>(text[at + 2]);
    if (last >= 0x98 && last <= 0x9E) {
      size = 3;
      // U+2018 to U+201B are single quotes to PowerShell, U+201C to U+201E double ones.
      return last <= 0x9B ? Quote::kSingle : Quote::kDouble;
    }
  }
  return Quote::kNone;
}

}  // namespace

std::string getADFilter(std::string_view kind) {
  // Only "user" and "group" reach here, so title casing is upper-casing the first letter.
  std::string cmdlet(kind);
  if (!cmdlet.empty() && cmdlet.front() >= 'a' && cmdlet.front() <= 'z') {
    cmdlet.front() = static_cast<char>(cmdlet.front() - 'a' + 'A');
  }
  return "Get-AD" + cmdlet +
         " -Filter \"sAMAccountName -eq '%s'\" | Select-Object -ExpandProperty DistinguishedName";
}

std::string EscapeFilterValue(std::string_view name) {
  std::string escaped;
  escaped.reserve(name.size() + 8);
  for (std::size_t at = 0; at < name.size();) {
    std::size_t size = 1;
    const Quote quote = QuoteAt(name, at, size);
    const std::string_view character = name.substr(at, size);
    at += size;
    if (quote == Quote::kSingle) {
      // Doubled, the quote stands for itself inside the filter's single-quoted value; it means
      // nothing inside PowerShell's double-quoted string.
      escaped.append(character);
      escaped.append(character);
      continue;
    }
    if (quote == Quote::kDouble) {
      escaped += '`';
      escaped.append(character);
      continue;
    }
    switch (character.front()) {
      case '`':
      case '$':
        escaped += '`';
        escaped += character.front();
        break;
      case '\r':
        escaped += "`r";
        break;
      case '\n':
        escaped += "`n";
        break;
      default:
        escaped += character.front();
    }
  }
  return escaped;
}

platform::Result<std::string> GetDN(platform::PowerShell& shell, std::string_view kind,
                                    std::string_view sam) {
  std::string command = getADFilter(kind);
  command.replace(command.find(kNamePlaceholder), kNamePlaceholder.size(), EscapeFilterValue(sam));
  log::Debug("ps command", log::String("filter", command));

  platform::Result<platform::PowerShell::Output> output = shell.Execute(command);
  if (!output) {
    return platform::Fail(
        platform::Error::Wrap("failed to execute Get-ADUser command", output.error()));
  }
  std::string dn = std::move(output->out);
  while (!dn.empty() && (dn.back() == '\n' || dn.back() == '\r')) {
    dn.pop_back();
  }
  return dn;
}

}  // namespace korva::cmd::excluder
