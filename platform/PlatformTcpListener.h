#pragma once
// A bare TCP listener on one IPv4 address, for the stand-in library server's connection
// faults: it takes connections and either closes them without a byte or holds them open
// without ever answering. The HTTP server proper is cpp-httplib's.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

class TTcpListener {
 public:
  // Binds address:port (port 0: one the system picks) and listens; nothing on failure, with
  // the system's reason in error.
  static std::unique_ptr<TTcpListener> Listen(const std::string& ipv4, uint16_t port, std::string& error);
  ~TTcpListener();
  TTcpListener(const TTcpListener&) = delete;
  TTcpListener& operator=(const TTcpListener&) = delete;

  uint16_t Port() const;

  enum class TAction {
    Drop,  // read what the peer sent, then close without sending anything
    Hold   // keep it open, unanswered, until the listener goes
  };
  // Waits up to the timeout for one connection and deals with it; false when none came.
  bool AcceptOne(std::chrono::milliseconds timeout, TAction action);

  struct TState;

 private:
  explicit TTcpListener(std::unique_ptr<TState> state);
  std::unique_ptr<TState> zState;
};

}  // namespace platform
