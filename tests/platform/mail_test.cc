/*
 * Exercises ReadMessage on raw mail texts held in two tables, one of texts it accepts and one of
 * texts it refuses. An accepted text is compared as ordered name and value pairs plus the body, a
 * refused one by its exact error text, which counts lines from 1 where a single line is at fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/mail.h"

namespace korva::platform::mail {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Flattens the header to pairs so that whole headers compare with ==; order and repeated names
// survive, which a map would lose.
Fields FieldsOf(const Message& message) {
  Fields fields;
  for (const HeaderField& field : message.header) {
    fields.emplace_back(field.name, field.value);
  }
  return fields;
}

TEST(MailTest, ReadsHeaderFieldsUpToTheFirstEmptyLineAndTheBodyWhole) {
  struct Case {
    std::string text;
    Fields header;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"Subject: Reset\r\n\r\nline one\r\nline two\r\n",
       {{"Subject", "Reset"}},
       "line one\r\nline two\r\n"},
      {"From: a@example.com\nTo:  b@example.com \n\nbody\n\nafter a blank line",
       {{"From", "a@example.com"}, {"To", "b@example.com"}},
       "body\n\nafter a blank line"},
      // A fold joins the next line to the field, keeping its blanks.
      {"Subject: a long\r\n\tsubject\r\n  folded\r\nX-Empty:\r\n\r\n",
       {{"Subject", "a long\tsubject  folded"}, {"X-Empty", ""}},
       ""},
      {"\r\nonly a body: no header: fields", {}, "only a body: no header: fields"},
      {"Subject: caf\xc3\xa9 {{.Name}}\n\n\xff bytes as they are\r",
       {{"Subject", "caf\xc3\xa9 {{.Name}}"}},
       "\xff bytes as they are\r"},
  };
  for (const Case& c : cases) {
    const Result<Message> message = ReadMessage(c.text);
    ASSERT_TRUE(message) << c.text << ": " << message.error().Text();
    EXPECT_EQ(FieldsOf(*message), c.header) << c.text;
    EXPECT_EQ(message->body, c.body) << c.text;
  }
}

TEST(MailTest, RefusesWhatIsNoMessage) {
  // The text with a zero byte passes its length, 14, because a string built from the literal alone
  // would end at the zero. "Sub\xc3\xa9" is split from "ct" because c is a hexadecimal digit and
  // would join the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "mail: the message is empty"},
      {"Subject: no end of header", "mail: the header is not closed by an empty line"},
      {"Subject: x\r\nTo: y\r\n", "mail: the header is not closed by an empty line"},
      {"Hello there\r\n\r\nbody", "mail: line 1 is not a header field"},
      {"Subject: x\r\n: no name\r\n\r\n", "mail: line 2 is not a header field"},
      {"Subject : x\r\n\r\n", "mail: line 1 is not a header field"},
      {"Sub\xc3\xa9"
       "ct: x\r\n\r\n",
       "mail: line 1 is not a header field"},
      {" folded: first\r\n\r\n", "mail: line 1 folds a header field that does not begin before it"},
      {"Subject: a\rb\r\n\r\n", "mail: line 1 holds a control character"},
      {std::string("Subject: a\0b\n\n", 14), "mail: line 1 holds a control character"},
  };
  for (const auto& [text, message] : cases) {
    const Result<Message> read = ReadMessage(text);
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().Text(), message) << text;
  }
}

}  // namespace
}  // namespace korva::platform::mail
