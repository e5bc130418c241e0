#pragma once
// The stand-in library server as a real child process on a loopback address, for the tests of
// the library-server client. Under Wine the test program and lvsim.exe share the one Wine
// instance and prefix the test runs in.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/lcXMLutils.h"
#include "platform/PlatformSpawn.h"
#include "tests/TestUtil.h"

namespace testutil {

class TLVsim {
 public:
  // Starts lvsim with the arguments (a --port-file of its own is added, and --port 0 unless the
  // arguments name a port) and waits until it listens; a failed start fails the test with
  // lvsim's output.
  explicit TLVsim(std::vector<std::string> args, const std::string& bind = "127.0.0.1");
  ~TLVsim();

  bool Started() const { return zPort != 0; }
  int Port() const { return zPort; }
  const std::string& Address() const { return zBind; }
  std::string Output() const { return zChild ? zChild->Output() : std::string(); }
  bool WaitForOutput(const std::string& text) const {
    return zChild && zChild->WaitForOutput(text, std::chrono::seconds(10));
  }

  // What lvsim recorded (/_lvsim/requests): one element per request with its raw target.
  TXMLDocument Requests() const;
  std::vector<std::string> Targets() const;
  void ClearRequests() const;
  // The engines registered with it (/_lvsim/engines).
  TXMLDocument Engines() const;

 private:
  TXMLDocument Control(const std::string& what) const;

  TTempDir zDir;
  std::string zBind;
  int zPort = 0;
  std::unique_ptr<platform::TChildProcess> zChild;
};

// A port on which nothing listens at the address (free when asked, so a brief race only).
int FreePort(const std::string& address = "127.0.0.1");

}  // namespace testutil
