/*
 * Pins down Error as a value that is either empty, which means success, or a failure with a text
 * and perhaps a cause and a typed payload. Wrap and Join build larger failures out of smaller
 * ones, while Is and As search through what they built.
 */
#include "platform/error.h"

#include <gtest/gtest.h>

namespace korva::platform {
namespace {

// A payload for Error::Make, which As finds again by its type.
struct StatusKind {
  int status;
};

TEST(ErrorTest, EmptyErrorIsNoFailure) {
  const Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Text(), "");
  EXPECT_FALSE(none.Cause());
  EXPECT_TRUE(none.Joined().empty());
  EXPECT_EQ(none.As<StatusKind>(), nullptr);
  EXPECT_FALSE(Error::Wrap("failed to request", none)) << "wrapping success stays success";
}

TEST(ErrorTest, WrapWritesContextColonCauseAndKeepsTheCause) {
  const Error root = Error::New("connection refused");
  const Error wrapped = Error::Wrap("failed to request", Error::Wrap("failed to send", root));
  EXPECT_EQ(wrapped.Text(), "failed to request: failed to send: connection refused");
  // Two steps down the causes remove both contexts and arrive at the very error that was wrapped.
  EXPECT_EQ(wrapped.Cause().Cause(), root);
  EXPECT_TRUE(wrapped.Is(root));
  EXPECT_FALSE(wrapped.Is(Error::New("connection refused"))) << "identity, not equal text";
}

TEST(ErrorTest, KindsAreFoundThroughWrapsAndJoins) {
  const Error client = Error::Make(StatusKind{404}, "got 404 error: not found");
  // The payload lies under a join and a wrap, behind a first member that has none, so the search
  // must go past that member.
  const Error chain = Error::Join({Error::New("first"), Error::Wrap("failed to get user", client)});
  ASSERT_NE(chain.As<StatusKind>(), nullptr);
  EXPECT_EQ(chain.As<StatusKind>()->status, 404);
  EXPECT_TRUE(chain.Is(client));

  // Both levels carry a StatusKind. As stops at the outer 500, while Is still reaches the inner
  // error.
  const Error with_cause = Error::Make(StatusKind{500}, "outer", client);
  EXPECT_EQ(with_cause.As<StatusKind>()->status, 500) << "the nearest kind wins";
  EXPECT_TRUE(with_cause.Is(client));
}

TEST(ErrorTest, JoinPrintsMembersOnSeparateLinesAndDropsEmptyOnes) {
  const Error a = Error::New("API_PORT: not an integer");
  const Error b = Error::New("KORVA_RECOVERY_KEY: required");
  const Error joined = Error::Join({a, Error(), b});
  EXPECT_EQ(joined.Text(), "API_PORT: not an integer\nKORVA_RECOVERY_KEY: required");
  ASSERT_EQ(joined.Joined().size(), 2U);
  EXPECT_EQ(joined.Joined()[0], a);
  EXPECT_EQ(joined.Joined()[1], b);
  // With no failure left to hold, the join is itself empty and reads as success.
  EXPECT_FALSE(Error::Join({Error(), Error()}));
  EXPECT_FALSE(Error::Join(std::vector<Error>{}));
}

TEST(ErrorTest, ResultCarriesEitherValueOrError) {
  const auto parse = [](bool ok) -> Result<int> {
    if (!ok) {
      // Fail puts the error into the failure side of the Result; a plain return, as of 7 below,
      // fills the value.
      return Fail(Error::New("bad"));
    }
    return 7;
  };
  EXPECT_EQ(parse(true).value(), 7);
  EXPECT_EQ(parse(false).error().Text(), "bad");
}

}  // namespace
}  // namespace korva::platform
