// korva-test-notifier: sends one password change to the agent's socket as the notifier on the
// directory machine does (support::Notifier), for scripts such as the demo.
//
//   korva-test-notifier SOCKET_PATH ACCOUNT < PASSWORD
//
// The password is the first line of standard input, so that it never shows in a process
// list; the time of change is now. The integers go in the byte order of KORVA_BYTE_ORDER
// ("LittleEndian" when unset), as the agent reads them. Ends with status 0 once the message
// is handed to the socket, 1 when it cannot be sent in time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "platform/byte_order.h"
#include "support/notifier.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOCKET_PATH ACCOUNT < PASSWORD\n", argv[0]);
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  const char* order_setting = std::getenv("KORVA_BYTE_ORDER");  // NOLINT(concurrency-mt-unsafe)
  const korva::platform::ByteOrder order =
      order_setting != nullptr && std::string_view(order_setting) == "BigEndian"
          ? korva::platform::ByteOrder::BigEndian()
          : korva::platform::ByteOrder::LittleEndian();
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());

  korva::support::Notifier notifier(argv[1]);
  if (!notifier.SendNotification(
          {.Username = argv[2], .Password = password, .UnixMilli = now.count()}, order)) {
    std::fprintf(stderr, "%s: the message could not be sent in time\n", argv[0]);
    return 1;
  }
  return 0;
}
