#pragma once
// The engine's HTTP server component: listens on all local addresses, runs every connection on
// a thread of its own, hands the command handler the path and the decoded query parameters, and
// answers as the library server expects of it: status 200, a text/html body in ISO-8859-1, and a
// short default page when the handler sets no body.
//
// The port is open to the network, so what a request may hold is bounded: its request line
// (kMaxRequestLine, or "414 URI Too Long") and its body (kMaxRequestBody, or "413 Payload Too
// Large"), each refused with the component's page for the status. A body past the limit is read
// to its end and dropped, never held.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The longest request line accepted: method, target and version with the line's end (the HTTP
// library's own limit).
inline constexpr size_t kMaxRequestLine = 8192;
// The largest request body accepted. A search needs none; a form POST of its parameters fits.
inline constexpr size_t kMaxRequestBody = 8192;

struct THTTPRequest {
  std::string Method;
  std::string PeerIP;
  std::string Path;  // decoded, as received
  std::vector<std::pair<std::string, std::string>> Params;  // decoded, in the order sent

  // The first parameter of that name, compared ignoring case; empty when there is none.
  std::string Param(std::string_view name) const;
};

struct THTTPResponse {
  std::optional<std::string> Body;  // UTF-8; none: the component's default reply
};

using TCommandHandler = std::function<void(const THTTPRequest&, THTTPResponse&)>;

class THTTPServer {
 public:
  THTTPServer();
  ~THTTPServer();  // stops serving and waits for the connection threads
  THTTPServer(const THTTPServer&) = delete;
  THTTPServer& operator=(const THTTPServer&) = delete;

  void SetCommandGet(TCommandHandler handler);
  // Binds 0.0.0.0 at the port (0: any free port) and starts serving; false with a reason.
  bool Activate(uint16_t port, std::string& error);
  void Deactivate();
  bool Active() const;
  uint16_t Port() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> zImpl;
};

// A UTF-8 text as ISO-8859-1 bytes; characters outside it (and the C1 controls) become XML
// numeric character references, so an XML body stays well-formed and loses nothing.
std::string EncodeLatin1Body(std::string_view utf8);
// The page the component sends for a response without a body: "<HTML><BODY><B>200 OK</B></BODY></HTML>".
std::string DefaultReplyBody(int status, const std::string& reason);
// Splits and decodes a query string: "+" is a blank, %XX a byte; invalid sequences stay as they are.
std::vector<std::pair<std::string, std::string>> DecodeQuery(std::string_view query);
