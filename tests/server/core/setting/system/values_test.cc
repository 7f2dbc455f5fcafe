#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/json/record.h"
#include "server/core/setting/system/mail_template.h"
#include "server/core/setting/system/string_array.h"
#include "server/core/setting/system/url.h"
#include "server/core/setting/system/xml.h"
#include "tests/support/captured_log.h"

namespace korva::server::core::setting::system {
namespace {

namespace json = platform::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// One member of each type, each filled before a read so that a refused read shows it kept.
struct Values {
  URL Address{"kept"};
  XML Document{"<kept/>"};
  StringArray Texts{"kept"};
  MailTemplate Mail = MakeMailTemplate("Subject: kept\n\n").value();
  static constexpr auto JsonFields() {
    return std::tuple{json::Member("url", &Values::Address), json::Member("xml", &Values::Document),
                      json::Member("texts", &Values::Texts), json::Member("mail", &Values::Mail)};
  }
};

struct Case {
  std::string key;
  std::string input;      // the JSON value
  std::string error;      // empty when the read succeeds
  std::string read_back;  // the member as JSON after a successful read
};

TEST(SettingValuesTest, ReadersCheckTheirTextsAndKeepThemExactly) {
  const std::string blanks_error =
      "not a valid xml syntax: XML syntax error on line 1, column 3: no element found";
  const std::vector<Case> cases = {
      {"url", "5", "should be a string", ""},
      {"url", R"("")", "", R"("")"},
      {"url", "null", "", R"("")"},
      {"url", R"("a%zz")", "not a valid url", ""},
      {"url", R"("https://host/a b")", "not a valid url", ""},
      {"url", R"("word")", "", R"("word")"},
      {"url", R"("https://u@[::1]:8443/p?q=1&r#f")", "",
       R"("https://u@[::1]:8443/p?q=1\u0026r#f")"},
      {"xml", "true", "should be a string", ""},
      {"xml", R"("   ")", blanks_error, ""},
      {"xml", R"("")", "", R"("")"},
      {"xml", R"("<a><b/></a> stray text <<")", "",
       R"("\u003ca\u003e\u003cb/\u003e\u003c/a\u003e stray text \u003c\u003c")"},
      {"xml", R"("<?xml version=\"1.0\"?><!-- c --><!DOCTYPE a><a x='1'>&amp;</a>")", "", ""},
      {"xml", R"("<a><b></a>")",
       "not a valid xml syntax: XML syntax error on line 1, column 8: mismatched tag", ""},
      {"xml", R"("text before <a/>")",
       "not a valid xml syntax: XML syntax error on line 1, column 0: syntax error", ""},
      {"xml", R"("<a>&undefined;</a>")",
       "not a valid xml syntax: XML syntax error on line 1, column 3: undefined entity", ""},
      {"texts", R"(["a",1])", "should be an array of string", ""},
      {"texts", R"("a")", "should be an array of string", ""},
      {"texts", R"({"a":"b"})", "should be an array of string", ""},
      {"texts", "null", "", "[]"},
      {"texts", R"(["b","a<"])", "", R"(["b","a\u003c"])"},
      {"mail", "5", "should be a string", ""},
      {"mail", R"("")",
       "failed to make the mail template: failed to read the mail message template: mail: the "
       "message is empty",
       ""},
      {"mail", "null",
       "failed to make the mail template: failed to read the mail message template: mail: the "
       "message is empty",
       ""},
      {"mail", R"("no header line\n\nbody")",
       "failed to make the mail template: failed to read the mail message template: mail: line "
       "1 is not a header field",
       ""},
      {"mail", R"("Subject: <b>&\n\nHello")", "", R"("Subject: \u003cb\u003e\u0026\n\nHello")"},
  };
  for (const Case& c : cases) {
    const std::string input = fmt::format(R"({{"{}":{}}})", c.key, c.input);
    Values values;
    const platform::Error error = json::Unmarshal(input, values);
    const Values untouched;
    const json::Document written = json::Parse(json::Marshal(values).value()).value();
    const json::Document kept = json::Parse(json::Marshal(untouched).value()).value();
    if (!c.error.empty()) {
      EXPECT_EQ(error.Text(), c.error) << input;
      EXPECT_EQ(written, kept) << input << ": a refused read leaves the member as it was";
      continue;
    }
    EXPECT_FALSE(error) << input << ": " << error.Text();
    if (!c.read_back.empty()) {
      Values only;
      ASSERT_FALSE(json::Unmarshal(input, only));
      const std::string text = json::Marshal(only).value();
      EXPECT_THAT(text, HasSubstr(fmt::format(R"("{}":{})", c.key, c.read_back))) << input;
    }
  }
}

TEST(SettingValuesTest, TextFormsAndConversions) {
  EXPECT_EQ(StringArray({"a", "b"}).String(), "[a,b]");
  EXPECT_EQ(StringArray().String(), "[]");
  EXPECT_EQ(json::Marshal(StringArray()).value(), "[]");
  EXPECT_TRUE(StringArray().ToValue().empty());
  // Only the texts of a list count, whatever else was put in it.
  const StringArray mixed(std::vector<json::Document>{"a", 5, nullptr, "b"});
  EXPECT_EQ(mixed.String(), "[a,b]");
  EXPECT_EQ(mixed.LogValue().Text(), "[a,b]");
  EXPECT_EQ(json::Marshal(mixed).value(), R"(["a","b"])");
  EXPECT_THAT(mixed.ToValue(), ElementsAre("a", "b"));

  EXPECT_EQ(URL("https://h/x").LogValue().Text(), "https://h/x");
  EXPECT_EQ(XML("<a/>").ToValue(), "<a/>");
  EXPECT_EQ(XML("<a/>").LogValue().Text(), "<a/>");
}

TEST(SettingValuesTest, URLToValueParsesOrLogs) {
  const platform::url::Reference parsed =
      URL("https://user:pw@[::1]:8443/a/b?q=1#frag").ToValue().value();
  EXPECT_EQ(parsed.scheme, "https");
  EXPECT_EQ(parsed.user_info, "user:pw");
  EXPECT_EQ(parsed.host, "::1");
  EXPECT_EQ(parsed.port, "8443");
  EXPECT_EQ(parsed.path, "/a/b");
  EXPECT_EQ(parsed.query, "q=1");
  EXPECT_EQ(parsed.fragment, "frag");
  EXPECT_EQ(URL("../x/").ToValue().value().path, "../x/");
  EXPECT_EQ(URL("").ToValue().value().path, "");

  const support::CapturedLog log;
  EXPECT_EQ(URL("https://user:secret@host/%zz").ToValue(), std::nullopt);
  ASSERT_THAT(log.Messages("ERROR"), ElementsAre("failed to parse as url"));
  EXPECT_THAT(log.RawLines()[0], HasSubstr("at byte 26"));
  EXPECT_THAT(log.RawLines()[0], Not(HasSubstr("secret")));
}

TEST(SettingValuesTest, MailTemplateKeepsItsTextAndParts) {
  const std::string text = "Subject: Password reset\r\n\r\nline one\r\nline two\r\n";
  MailTemplate mail;
  ASSERT_FALSE(json::Unmarshal(json::Marshal(text).value(), mail));
  EXPECT_EQ(mail.String(), text);
  EXPECT_EQ(mail.MessageBody, "line one\r\nline two\r\n");
  ASSERT_TRUE(mail.Message);
  ASSERT_EQ(mail.Message->header.size(), 1U);
  EXPECT_EQ(mail.Message->header[0].name, "Subject");
  EXPECT_EQ(mail.Message->header[0].value, "Password reset");
  EXPECT_EQ(json::Marshal(mail).value(), json::Marshal(text).value());

  const platform::bson::EncodedValue bson = mail.MarshalBSONValue().value();
  EXPECT_EQ(bson.type, 0x02);
  std::vector<std::uint8_t> expected = {static_cast<std::uint8_t>(text.size() + 1), 0, 0, 0};
  expected.insert(expected.end(), text.begin(), text.end());
  expected.push_back(0);
  EXPECT_EQ(bson.bytes, expected);
}

}  // namespace
}  // namespace korva::server::core::setting::system
