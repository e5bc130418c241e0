/*
 * Binds a TCP listener on an IPv4 address and port, records the port actually assigned, and
 * accepts connections one at a time with a timeout. An accepted connection is either kept open
 * until the listener is destroyed or briefly drained and closed. Winsock is started per listener
 * and cleaned up in its destructor, which also closes every held socket and the listening one.
 */
#include "platform/PlatformTcpListener.h"

#include <vector>

#include "platform/PlatformErrors.h"
#include "platform/win32/WinHeaders.h"

namespace platform {

struct TTcpListener::TState {
  bool Started = false;
  SOCKET Socket = INVALID_SOCKET;
  uint16_t Port = 0;
  std::vector<SOCKET> Held;
};

namespace {
bool Readable(SOCKET s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // Milliseconds split into seconds and microseconds: 1500 becomes 1 s and 500000 µs; select
  // ignores its first argument on Windows.
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(0, &set, nullptr, nullptr, &tv) > 0;
}
}  // namespace

std::unique_ptr<TTcpListener> TTcpListener::Listen(const std::string& ipv4, uint16_t port, std::string& error) {
  auto state = std::make_unique<TState>();
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) {
    error = "WSAStartup failed";
    return nullptr;
  }
  state->Started = true;
  auto fail = [&](const std::string& what) {
    error = what + ": " + OSErrorText(static_cast<uint32_t>(WSAGetLastError()));
    return nullptr;
  };
  // The listener owns the state from here, so each later early return closes the socket and calls
  // WSACleanup through the destructor.
  std::unique_ptr<TTcpListener> listener(new TTcpListener(std::move(state)));
  TState& s = *listener->zState;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
    error = ipv4 + ": not an IPv4 address";
    return nullptr;
  }
  s.Socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s.Socket == INVALID_SOCKET) return fail("socket");
  int len = sizeof addr;
  if (bind(s.Socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s.Socket, 16) != 0 ||
      getsockname(s.Socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail(ipv4 + ":" + std::to_string(port));
  // With port 0 the system picks a free port, and getsockname reads it back.
  s.Port = ntohs(addr.sin_port);
  return listener;
}

TTcpListener::TTcpListener(std::unique_ptr<TState> state) : zState(std::move(state)) {}

TTcpListener::~TTcpListener() {
  for (SOCKET c : zState->Held) closesocket(c);
  if (zState->Socket != INVALID_SOCKET) closesocket(zState->Socket);
  if (zState->Started) WSACleanup();
}

uint16_t TTcpListener::Port() const { return zState->Port; }

bool TTcpListener::AcceptOne(std::chrono::milliseconds timeout, TAction action) {
  if (!Readable(zState->Socket, static_cast<int>(timeout.count()))) return false;
  SOCKET c = accept(zState->Socket, nullptr, nullptr);
  if (c == INVALID_SOCKET) return false;
  // A held connection stays open without a reply until the listener is destroyed.
  if (action == TAction::Hold) {
    zState->Held.push_back(c);
    return true;
  }
  // Reading the request first makes the close an orderly end of stream rather than a reset.
  char buf[4096];
  // Each read waits at most 200 ms for data; the loop ends on silence, the peer's close or an
  // error.
  while (Readable(c, 200) && recv(c, buf, sizeof buf, 0) > 0) {
  }
  closesocket(c);
  return true;
}

}  // namespace platform
