/*
 * Wraps cpp-httplib for the client and for the test server. HTTPget makes one bounded GET with a
 * client of its own: the status and content type are taken from the headers, and the body is
 * collected chunk by chunk until the limit. TWebServer sends every GET through one catch-all route
 * to the stored handler and then the logger. RequestOf first turns each request into a TWebRequest
 * with decoded query pairs. Bind must come before Run or Start, because both only call
 * listen_after_bind.
 */
#include "server/lvHTTP.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

THTTPResult HTTPget(const std::string& host, int port, const std::string& target, size_t maxBytes,
                    const THTTPTimeouts& timeouts) {
  THTTPResult r;
  httplib::Client cli(host, port);
  // The library's own URL encoding is turned off, so the target's bytes go out unchanged, as the
  // header promises.
  cli.set_url_encode(false);
  cli.set_connection_timeout(timeouts.ConnectSeconds);
  cli.set_read_timeout(timeouts.ReadSeconds);
  // The first callback records the status and content type as the headers arrive. The second
  // appends each chunk; when it returns false, the library abandons the transfer.
  auto res = cli.Get(
      target,
      [&](const httplib::Response& response) {
        r.Status = response.status;
        r.ContentType = response.get_header_value("Content-Type");
        return true;
      },
      [&](const char* data, size_t len) {
        // The limit is checked before appending. For example, with maxBytes 100 and 90 bytes held,
        // a 20-byte chunk gives 110 > 100: TooBig is set, and none of that chunk is kept.
        if (r.Body.size() + len > maxBytes) {
          r.TooBig = true;
          return false;
        }
        r.Body.append(data, len);
        return true;
      });
  // A body cut short counts as no answer, whatever the library reports.
  r.Answered = static_cast<bool>(res) && !r.TooBig;
  if (res) r.Status = res->status;
  return r;
}

std::string HTTPdecodeQueryValue(const std::string& text) { return httplib::detail::decode_url(text, true); }

struct TWebServer::TImpl {
  httplib::Server Server;
  THandler Handler;
  TLogger Logger;
  std::thread Thread;
  std::atomic<bool> Ended{false};
};

namespace {
// Splits the query on "&" and then on the first "=", and decodes name and value only after
// splitting, so an encoded "%26" in a value cannot split it. Empty items, as in "a=1&&b=2" or a
// trailing "&", are skipped. An item with no "=" gets an empty value.
TWebRequest RequestOf(const httplib::Request& req) {
  TWebRequest r;
  r.Path = req.path;
  r.Target = req.target;
  r.Peer = req.remote_addr;
  size_t q = req.target.find('?');
  if (q != std::string::npos) {
    std::string query = req.target.substr(q + 1);
    size_t from = 0;
    while (from <= query.size()) {
      size_t amp = query.find('&', from);
      if (amp == std::string::npos) amp = query.size();
      std::string item = query.substr(from, amp - from);
      if (!item.empty()) {
        size_t eq = item.find('=');
        std::string name = eq == std::string::npos ? item : item.substr(0, eq);
        std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        r.Params.emplace_back(HTTPdecodeQueryValue(name), HTTPdecodeQueryValue(value));
      }
      from = amp + 1;
    }
  }
  return r;
}
}  // namespace

TWebServer::TWebServer() : zImpl(std::make_unique<TImpl>()) {
  // The ".*" route matches every path. An exception from the handler becomes a 500 with an empty
  // body, and the logger then sees that final response.
  zImpl->Server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    TWebRequest request = RequestOf(req);
    TWebResponse response;
    try {
      if (zImpl->Handler) zImpl->Handler(request, response);
    } catch (...) {
      response.Status = 500;
      response.Body.clear();
    }
    res.status = response.Status;
    res.set_content(response.Body, response.ContentType.c_str());
    if (zImpl->Logger) zImpl->Logger(request, response);
  });
}

TWebServer::~TWebServer() { Stop(); }

void TWebServer::SetHandler(THandler handler) { zImpl->Handler = std::move(handler); }
void TWebServer::SetLogger(TLogger logger) { zImpl->Logger = std::move(logger); }

int TWebServer::Bind(const std::string& address, int port) {
  // Port 0 lets the system choose a port, and the port it chose is returned.
  if (port == 0) return zImpl->Server.bind_to_any_port(address);
  return zImpl->Server.bind_to_port(address, port) ? port : -1;
}

bool TWebServer::Run() { return zImpl->Server.listen_after_bind(); }

void TWebServer::Start() {
  // Ended is reset first, so a flag left over from an earlier run cannot end the wait below at
  // once. The wait polls every 5 ms until the server runs or its thread has ended with a failed
  // listen, so requests can be sent as soon as Start returns.
  zImpl->Ended = false;
  zImpl->Thread = std::thread([this] {
    zImpl->Server.listen_after_bind();
    zImpl->Ended = true;
  });
  while (!zImpl->Server.is_running() && !zImpl->Ended) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// stop makes listen_after_bind return, and the join then waits for the serving thread. When Start
// never ran, nothing is joinable, so the destructor can always call this.
void TWebServer::Stop() {
  zImpl->Server.stop();
  if (zImpl->Thread.joinable()) zImpl->Thread.join();
}
