// One simulated console for every process of a test: listens on a Unix socket and gives
// each connection, one at a time, the console's port, so that a program killed in the
// middle of a frame leaves the console exactly where a real one would be left. The fake
// ppdev device connects to it when KORVANE_FAKE_PPDEV_SERVER names the socket.
//
//   fake_ppdev_console SOCKET     serves until killed
//
// On the wire: 'R' asks for a status read, answered by one byte; 'W' and a byte write the
// data port, unanswered.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/LptPorts.h"
#include "sim/SimConsole.h"

namespace {

bool ReadAll(int fd, unsigned char* data, size_t count) {
  while (count > 0) {
    const ssize_t got = ::read(fd, data, count);
    if (got <= 0) return false;
    data += got;
    count -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fake_ppdev_console SOCKET\n");
    return 64;
  }
  std::signal(SIGPIPE, SIG_IGN);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(argv[1]) >= sizeof address.sun_path) {
    std::fprintf(stderr, "fake_ppdev_console: socket path too long\n");
    return 64;
  }
  std::strcpy(address.sun_path, argv[1]);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ::unlink(argv[1]);
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 8) != 0) {
    std::perror("fake_ppdev_console");
    return 1;
  }
  korvane::SimConsole console;
  PortIo& port = console.Port();
  for (;;) {
    const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    unsigned char request[2];
    while (ReadAll(client, request, 1)) {
      if (request[0] == 'R') {
        const auto status = static_cast<unsigned char>(port.ReadPort(korvane::kStatusPort));
        if (::write(client, &status, 1) != 1) break;
      } else if (request[0] == 'W' && ReadAll(client, request + 1, 1)) {
        port.WritePort(korvane::kDataPort, request[1]);
      } else {
        break;
      }
    }
    ::close(client);
  }
}
