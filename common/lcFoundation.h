#pragma once
// The start-up of the foundation units: the process-wide objects are created here, in a fixed
// order, before any program code uses them, and released in the reverse order when the object
// goes. A program's main makes one first (the library-server client's start-up follows it).
#include <memory>
#include <string>
#include <vector>

class TVersionInfo;
class TAppState;
class TAppLog;
class TlcCMDline;
class TClock;

class TFoundation {
 public:
  struct TOptions {
    bool CommandLineParser = false;  // the engine parses its switches; the manager does not
    std::vector<std::string> Arguments;  // empty: the program's own
  };

  // 1 the XML helpers' lock, 2 the system information with AppVersionInfo and AppState,
  // 3 the log (closed), 4 the command-line parser, then the clock.
  explicit TFoundation(const TOptions& options);
  TFoundation() : TFoundation(TOptions{}) {}
  ~TFoundation();
  TFoundation(const TFoundation&) = delete;
  TFoundation& operator=(const TFoundation&) = delete;

 private:
  void Release();

  std::unique_ptr<TVersionInfo> zVersionInfo;
  std::unique_ptr<TAppState> zAppState;
  std::unique_ptr<TAppLog> zAppLog;
  std::unique_ptr<TlcCMDline> zCMDline;
  std::unique_ptr<TClock> zClock;
};

TlcCMDline& CMDline();
TClock& SystemClock();
