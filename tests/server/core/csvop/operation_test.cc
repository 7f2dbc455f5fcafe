/*
 * Pins how an operation name travels through JSON inside a record: the known names read, validate
 * and write back unchanged, and other input is refused with a message. Holding a text and
 * accepting it are separate steps, so a refused name can still sit in the member.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "platform/json/record.h"
#include "server/core/csvop/operation.h"

namespace korva::server::core::csvop {
namespace {

namespace json = platform::json;

struct Upload {
  csvop::Operation Operation;
  static constexpr auto JsonFields() {
    return std::tuple{json::Member("operation", &Upload::Operation)};
  }
};

TEST(CsvopOperationTest, TheFourOperations) {
  for (std::string_view text : {kAdd, kDelete, kPasswordUpdate, kAttributesUpdate}) {
    Upload upload;
    ASSERT_FALSE(json::Unmarshal(fmt::format(R"({{"operation":"{}"}})", text), upload)) << text;
    EXPECT_EQ(upload.Operation.String(), text);
    EXPECT_TRUE(upload.Operation.ValidRequest());
    EXPECT_EQ(json::Marshal(upload).value(), fmt::format(R"({{"operation":"{}"}})", text));
  }
  // The constructor takes these texts as they are; ValidRequest then compares exactly, so case and
  // a trailing space count.
  for (const char* text : {"Add", "", "passwordupdate", "add "}) {
    EXPECT_FALSE(Operation(text).ValidRequest()) << text;
  }
}

TEST(CsvopOperationTest, RefusalsNameTheOperation) {
  struct Case {
    std::string input;
    std::string message;
    std::string held;
  };
  const std::vector<Case> cases = {
      {R"("Add")", "unsupported operation: Add", "Add"},
      {R"("")", "unsupported operation: ", ""},
      {"null", "unsupported operation: ", ""},
      {R"(["add"])", "operation should be a string", "delete"},
      {"1", "operation should be a string", "delete"},
      {"{}", "operation should be a string", "delete"},
  };
  for (const Case& c : cases) {
    // Starting from "delete" tells an untouched member from an emptied one: a non-string keeps
    // "delete", while null is read as the empty text.
    Upload upload{.Operation = Operation(kDelete)};
    EXPECT_EQ(json::Unmarshal(R"({"operation":)" + c.input + "}", upload).Text(), c.message)
        << c.input;
    EXPECT_EQ(upload.Operation.String(), c.held) << c.input;
  }
}

}  // namespace
}  // namespace korva::server::core::csvop
