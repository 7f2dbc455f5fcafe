/*
 * Checks a multipart writer that sends its output to a callback, and a pipe that hands bytes from
 * one thread to another. The writer tests collect what the sink receives or count its calls, so
 * they see the exact bytes and what follows an error. The pipe tests put the writing side on a
 * jthread where both sides must run at once, and the jthread joins itself at the end of the scope.
 */
#include "platform/http/multipart.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/http/pipe.h"

namespace korva::platform::http {
namespace {

TEST(MultipartWriterTest, WritesPartsAndTheClosingBoundary) {
  std::string written;
  MultipartWriter writer(
      [&](std::string_view bytes) {
        written += bytes;
        return platform::Error();
      },
      "b0und");
  ASSERT_FALSE(writer.WriteField("scheduleID", "s-1"));
  ASSERT_FALSE(writer.CreateFormFile("file", "users \"new\".csv"));
  // Goes into the part opened last. The CRLF before the closing boundary is the writer's own, so
  // the expected text has two in a row.
  ASSERT_FALSE(writer.Write("dn,sn\r\n"));
  ASSERT_FALSE(writer.Close());
  EXPECT_EQ(written,
            "--b0und\r\n"
            "Content-Disposition: form-data; name=\"scheduleID\"\r\n\r\n"
            "s-1"
            "\r\n--b0und\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"users \\\"new\\\".csv\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n"
            "dn,sn\r\n"
            "\r\n--b0und--\r\n");
  EXPECT_EQ(writer.FormDataContentType(), "multipart/form-data; boundary=b0und");
}

TEST(MultipartWriterTest, KeepsTheSinksFirstFailure) {
  const platform::Error broken = platform::Error::New("broken");
  int calls = 0;
  MultipartWriter writer(
      [&](std::string_view) {
        ++calls;
        return broken;
      },
      "b");
  EXPECT_TRUE(writer.WriteField("a", "1") == broken);
  EXPECT_TRUE(writer.Close() == broken);
  // Close() returned the stored error without offering the sink the closing boundary.
  EXPECT_EQ(calls, 1);
}

TEST(MultipartWriterTest, RandomBoundariesAreSixtyHexCharacters) {
  const std::string a = MultipartWriter::RandomBoundary();
  EXPECT_EQ(a.size(), 60U);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, MultipartWriter::RandomBoundary());
}

TEST(PipeTest, PassesBytesWithoutHoldingThem) {
  Pipe pipe;
  std::jthread writer([&] {
    EXPECT_FALSE(pipe.Write("hello, "));
    EXPECT_FALSE(pipe.Write("world"));
    pipe.CloseWrite();
  });
  std::string read;
  // Smaller than either write: the 7 bytes of the first need at least two reads.
  char buffer[4];
  for (;;) {
    platform::Result<std::size_t> count = pipe.Read(buffer);
    ASSERT_TRUE(count);
    // Zero bytes without an error is the end that CloseWrite() signals.
    if (*count == 0) break;
    read.append(buffer, *count);
  }
  EXPECT_EQ(read, "hello, world");
}

TEST(PipeTest, EitherSideEndsTheOther) {
  Pipe failed;
  const platform::Error cause = platform::Error::New("form broke");
  failed.CloseWrite(cause);
  char buffer[8];
  EXPECT_TRUE(failed.Read(buffer).error() == cause);

  Pipe abandoned;
  // The result is the same whichever thread gets there first.
  std::jthread writer([&] { EXPECT_TRUE(abandoned.Write("unread") == Pipe::ClosedPipe()); });
  abandoned.CloseRead();
}

}  // namespace
}  // namespace korva::platform::http
