// The main routine of every test program: GoogleTest's, with SIGPIPE ignored as the programs
// ignore it, so that a peer that closes its end mid-write fails the write instead of ending the
// test program.
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
