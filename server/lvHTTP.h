#pragma once
// HTTP over cpp-httplib behind an interface of our own. The library brings the system's headers
// with it (on Windows, <windows.h>, whose macros collide with our own names), so only this unit
// includes it.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct THTTPResult {
  bool Answered = false;  // a complete response arrived
  int Status = 0;
  bool TooBig = false;    // the body passed the limit and was not read to its end
  std::string Body;
  std::string ContentType;
};

// How long a GET waits. Connecting: an address where nothing answers (a machine that is off, a
// route that drops packets) fails after ConnectSeconds rather than the system's 20 seconds to two
// minutes. Reading: each wait for the next part of the answer, the first included, lasts up to
// ReadSeconds, so a busy server that takes its time is waited for, and one that accepts and never
// answers fails the request. (The library's own figures, 300 s and 5 s, were neither.)
struct THTTPTimeouts {
  int ConnectSeconds = 10;
  int ReadSeconds = 30;
};

// One GET with a client of its own and the library's default settings: no proxy, redirections
// not followed, default headers; its time-outs as given (writing the request: the library's 5 s).
// The target is sent exactly as given. The body is collected up to maxBytes; past that the
// transfer stops.
THTTPResult HTTPget(const std::string& host, int port, const std::string& target, size_t maxBytes,
                    const THTTPTimeouts& timeouts = {});

// "%XX" and "+" decoded as a server decodes query values.
std::string HTTPdecodeQueryValue(const std::string& text);

struct TWebRequest {
  std::string Path;    // decoded
  std::string Target;  // path and query as they arrived
  std::vector<std::pair<std::string, std::string>> Params;  // decoded, in the order sent
  std::string Peer;    // the client's address
};

struct TWebResponse {
  int Status = 200;
  std::string Body;
  std::string ContentType = "text/xml; charset=utf-8";
};

// A plain HTTP server for the stand-in library server and the tests: every GET goes to one
// handler, each connection on a thread of the library's pool. (The engine's search endpoint has
// a component of its own, engine/lvHTTPserver, with the replies the library server expects.)
class TWebServer {
 public:
  using THandler = std::function<void(const TWebRequest&, TWebResponse&)>;
  using TLogger = std::function<void(const TWebRequest&, const TWebResponse&)>;

  TWebServer();
  ~TWebServer();
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  void SetHandler(THandler handler);
  void SetLogger(TLogger logger);
  // Binds the address and port (0: one the system picks); the port bound, or -1.
  int Bind(const std::string& address, int port);
  // Serves until Stop; false when the server could not run.
  bool Run();
  // Serves on a thread of its own until Stop or destruction.
  void Start();
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> zImpl;
};
