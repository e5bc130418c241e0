/*
 * Listens on one IPv4 address and accepts connections one at a time, either keeping each open
 * until the listener is destroyed or draining and closing it. TState holds the listening socket,
 * its bound port and the held connections, and the destructor closes them all.
 */
#include "platform/PlatformTcpListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

struct TTcpListener::TState {
  int Socket = -1;
  uint16_t Port = 0;
  std::vector<int> Held;
};

namespace {
// Any returned event counts, including hang-up or error, so a closed peer also reads as readable.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do {
    r = poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}
}  // namespace

std::unique_ptr<TTcpListener> TTcpListener::Listen(const std::string& ipv4, uint16_t port, std::string& error) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
    error = ipv4 + ": not an IPv4 address";
    return nullptr;
  }
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  int on = 1;
  // This lets the port be bound again while earlier connections linger in TIME_WAIT.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = ipv4 + ":" + std::to_string(port) + ": " + std::strerror(errno);
    close(s);
    return nullptr;
  }
  auto state = std::make_unique<TState>();
  state->Socket = s;
  // With port 0 the system picks a port; getsockname reports it, so Port() returns the real one.
  state->Port = ntohs(addr.sin_port);
  return std::unique_ptr<TTcpListener>(new TTcpListener(std::move(state)));
}

TTcpListener::TTcpListener(std::unique_ptr<TState> state) : zState(std::move(state)) {}

TTcpListener::~TTcpListener() {
  for (int c : zState->Held) close(c);
  close(zState->Socket);
}

uint16_t TTcpListener::Port() const { return zState->Port; }

bool TTcpListener::AcceptOne(std::chrono::milliseconds timeout, TAction action) {
  if (!Readable(zState->Socket, static_cast<int>(timeout.count()))) return false;
  // Close-on-exec keeps accepted connections out of spawned children.
  int c = accept4(zState->Socket, nullptr, nullptr, SOCK_CLOEXEC);
  if (c < 0) return false;
  if (action == TAction::Hold) {
    zState->Held.push_back(c);
    return true;
  }
  // Reading the request first makes the close an orderly end of stream rather than a reset.
  char buf[4096];
  // Each pass waits at most 200 ms for more data and ends the drain at end of stream, an error or
  // silence.
  while (Readable(c, 200) && recv(c, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  close(c);
  return true;
}

}  // namespace platform
