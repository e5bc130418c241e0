/*
 * Wraps cpp-httplib as the engine's HTTP server. GET and POST on any path go to the one handler
 * set by SetCommandGet, with query and form parameters decoded into a name-value list. The
 * handler's UTF-8 text goes back as ISO-8859-1, with other characters as numeric references. Other
 * methods get 501, an oversized body 413 and a body that did not arrive whole 400. Any reply still
 * without content gets a small HTML page naming its status. Activate binds the port and runs the
 * accept loop on a thread of its own until Deactivate stops and joins it.
 */
#include "engine/lvHTTPserver.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

#include "common/lcStrings.h"
#include "common/lcUnicode.h"
#include "platform/PlatformSockets.h"

namespace {

// Every reply declares ISO-8859-1, which is what EncodeLatin1Body produces.
const char* const kContentType = "text/html; charset=ISO-8859-1";

// Every connection starts at once on a thread of its own: an idle worker or a new one, so no
// request ever waits behind a slow connection. Workers idle for a while end; all are joined
// when the server stops.
class TConnectionThreads : public httplib::TaskQueue {
 public:
  ~TConnectionThreads() override { shutdown(); }

  // Finished workers are joined first. A new thread starts when the queued jobs outnumber the idle
  // workers: with 2 idle and 3 queued, a third thread starts. Otherwise one idle worker is woken.
  // Each worker holds its own list iterator, which std::list keeps valid while other entries are
  // erased.
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(zLock);
    Reap();
    zJobs.push_back(std::move(fn));
    if (zJobs.size() > zIdle) {
      zWorkers.emplace_back();
      auto it = std::prev(zWorkers.end());
      it->Thread = std::thread([this, it] { Work(it); });
    } else {
      zWake.notify_one();
    }
  }

  // The workers are moved out under the lock and joined outside it, so workers finishing a job can
  // still take the lock.
  void shutdown() override {
    {
      std::lock_guard lock(zLock);
      zStopping = true;
    }
    zWake.notify_all();
    std::list<TWorker> workers;
    {
      std::lock_guard lock(zLock);
      workers.splice(workers.end(), zWorkers);
    }
    for (TWorker& w : workers)
      if (w.Thread.joinable()) w.Thread.join();
  }

 private:
  struct TWorker {
    std::thread Thread;
    bool Done = false;
  };

  void Work(std::list<TWorker>::iterator self) {
    std::unique_lock lock(zLock);
    for (;;) {
      while (zJobs.empty() && !zStopping) {
        ++zIdle;
        // zIdle counts the waiting workers for enqueue. The predicate form returns false only when
        // 30 seconds pass with no job and no stop.
        bool woke = zWake.wait_for(lock, std::chrono::seconds(30), [this] { return !zJobs.empty() || zStopping; });
        --zIdle;
        if (!woke) {
          self->Done = true;  // reaped by the next enqueue
          return;
        }
      }
      // Jobs still queued at a stop are run before the worker ends.
      if (zJobs.empty()) return;  // stopping
      auto job = std::move(zJobs.front());
      zJobs.pop_front();
      // The lock is released during the job so enqueue and the other workers carry on.
      lock.unlock();
      job();
      lock.lock();
    }
  }

  void Reap() {
    for (auto it = zWorkers.begin(); it != zWorkers.end();) {
      if (it->Done) {
        it->Thread.join();
        it = zWorkers.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex zLock;
  std::condition_variable zWake;
  std::deque<std::function<void()>> zJobs;
  std::list<TWorker> zWorkers;
  size_t zIdle = 0;
  bool zStopping = false;
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    // A U+FFFD result counts as invalid unless the bytes there really are EF BF BD, the encoded
    // U+FFFD itself.
    if (NextCodePoint(s, i) == 0xFFFD && !(s.substr(at, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

// Percent-decoded bytes are taken as UTF-8 when they are that, as ISO-8859-1 otherwise.
std::string DecodeComponent(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      bytes += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      bytes += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      bytes += s[i];
    }
  }
  if (ValidUtf8(bytes)) return bytes;
  std::string utf8;
  // Each byte becomes the code point of that value: "caf%E9" yields "café", while "caf%C3%A9" is
  // already valid UTF-8 and is kept.
  for (unsigned char c : bytes) AppendUtf8(utf8, c);
  return utf8;
}

// The header's request-line limit must equal the one the library was built with.
static_assert(CPPHTTPLIB_REQUEST_URI_MAX_LENGTH == kMaxRequestLine, "the request-line limit is the library's");

// The request's body, kept as far as kMaxRequestBody; false when it is longer (tooLarge) or did
// not arrive whole. A longer body is still read to its end, and dropped, so that the connection
// stays in step for the next request. The parts of a multipart body are no search parameters:
// they are counted, not kept.
bool ReadBody(const httplib::Request& req, const httplib::ContentReader& read, std::string& body, bool& tooLarge) {
  size_t total = 0;
  auto keep = [&](size_t n) {
    total += n;
    // Once the total passes the limit it stays too large and nothing more is appended. The
    // callbacks still return true, so reading goes on to the end.
    tooLarge = tooLarge || total > kMaxRequestBody;
    return !tooLarge;
  };
  bool whole = req.is_multipart_form_data()
                   ? read([](const httplib::MultipartFormData&) { return true; },
                          [&](const char*, size_t n) {
                            keep(n);
                            return true;
                          })
                   : read([&](const char* data, size_t n) {
                       if (keep(n)) body.append(data, n);
                       return true;
                     });
  // No part of an oversized body is kept.
  if (tooLarge) body.clear();
  return whole && !tooLarge;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    // Any status not listed is called "Error".
    default: return "Error";
  }
}

}  // namespace

std::string THTTPRequest::Param(std::string_view name) const {
  // Names compare without case and the first match wins; a missing name and an empty value both
  // give an empty string.
  for (const auto& [k, v] : Params)
    if (SameTextAscii(k, name)) return v;
  return {};
}

std::vector<std::pair<std::string, std::string>> DecodeQuery(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  // Running to size() handles the last item, which has no '&'; the final step sets i past the end.
  // Empty items are skipped: "a=1&&b" gives two pairs. Only the first '=' splits, so "q=a=b" has
  // the value "a=b".
  while (i <= query.size()) {
    size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view item = query.substr(i, amp - i);
    if (!item.empty()) {
      size_t eq = item.find('=');
      if (eq == std::string_view::npos) out.emplace_back(DecodeComponent(item), std::string());
      else out.emplace_back(DecodeComponent(item.substr(0, eq)), DecodeComponent(item.substr(eq + 1)));
    }
    i = amp + 1;
  }
  return out;
}

std::string EncodeLatin1Body(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    char32_t cp = NextCodePoint(utf8, i);
    // U+0080 to U+009F and anything above U+00FF become references: "€" is written "&#8364;".
    if (cp >= 0xA0 && cp <= 0xFF) out += static_cast<char>(cp);
    else out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
  }
  return out;
}

std::string DefaultReplyBody(int status, const std::string& reason) {
  // For 404 this gives "<HTML><BODY><B>404 Not Found</B></BODY></HTML>".
  return "<HTML><BODY><B>" + std::to_string(status) + " " + reason + "</B></BODY></HTML>";
}

struct THTTPServer::TImpl {
  httplib::Server Server;
  std::thread Listener;
  TCommandHandler Handler;
  uint16_t Port = 0;
  bool Active = false;
  std::atomic<bool> ListenEnded{false};

  void Serve(const httplib::Request& req, const std::string& body, httplib::Response& res) {
    THTTPRequest r;
    r.Method = req.method;
    r.PeerIP = req.remote_addr;
    r.Path = req.path;
    size_t q = req.target.find('?');
    if (q != std::string::npos) r.Params = DecodeQuery(std::string_view(req.target).substr(q + 1));
    // The Content-Type must begin with the form type. Form pairs follow the query pairs, so Param
    // finds the query's value first when a name appears in both.
    if (req.method == "POST" && req.get_header_value("Content-Type").find("application/x-www-form-urlencoded") == 0) {
      auto form = DecodeQuery(body);
      r.Params.insert(r.Params.end(), form.begin(), form.end());
    }
    THTTPResponse out;
    try {
      if (Handler) Handler(r, out);
    } catch (...) {
      out.Body.reset();  // a failed request is dropped: the default reply goes out
    }
    // Every request the handler sees is answered with status 200, including one it failed or gave
    // no body.
    res.status = 200;
    res.set_content(out.Body ? EncodeLatin1Body(*out.Body) : DefaultReplyBody(200, "OK"), kContentType);
  }
};

THTTPServer::THTTPServer() : zImpl(std::make_unique<TImpl>()) {
  httplib::Server& s = zImpl->Server;
  // Each connection is run by TConnectionThreads rather than by the library's pool.
  s.new_task_queue = [] { return new TConnectionThreads; };
  // Without these every answer waits for a delayed ACK (about 40 ms), and each connection
  // would close after five requests.
  s.set_tcp_nodelay(true);
  s.set_keep_alive_max_count(100000);
  s.set_socket_options([](socket_t sock) { platform::ConfigureListenSocket(static_cast<uintptr_t>(sock)); });
  s.set_payload_max_length(kMaxRequestBody);  // a longer declared body is skipped, not stored
  auto reply = [](httplib::Response& res, int status) {
    res.status = status;
    res.set_content(DefaultReplyBody(status, ReasonPhrase(status)), kContentType);
  };
  // Bodies go through a reader of our own: the library would hold a chunked one whole.
  auto withBody = [reply](auto handle) {
    return [reply, handle](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      std::string body;
      bool tooLarge = false;
      if (ReadBody(req, read, body, tooLarge)) {
        handle(req, body, res);
      } else {
        // 413 when the body was too large or the library had already marked it so; 400 when it did
        // not arrive whole.
        reply(res, tooLarge || res.status == 413 ? 413 : 400);
      }
    };
  };
  // A GET is served with an empty body.
  s.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { zImpl->Serve(req, std::string(), res); });
  s.Post(".*", withBody([this](const httplib::Request& req, const std::string& body, httplib::Response& res) {
    zImpl->Serve(req, body, res);
  }));
  auto notImplemented = [reply](const httplib::Request&, const std::string&, httplib::Response& res) { reply(res, 501); };
  s.Put(".*", withBody(notImplemented));
  s.Delete(".*", withBody(notImplemented));
  s.Patch(".*", withBody(notImplemented));
  // OPTIONS takes no body reader and is refused at once.
  s.Options(".*", [reply](const httplib::Request&, httplib::Response& res) { reply(res, 501); });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only replies with an empty body get the status page; any content already set stays.
    if (res.body.empty()) res.set_content(DefaultReplyBody(res.status, ReasonPhrase(res.status)), kContentType);
  });
}

THTTPServer::~THTTPServer() { Deactivate(); }

void THTTPServer::SetCommandGet(TCommandHandler handler) { zImpl->Handler = std::move(handler); }

bool THTTPServer::Activate(uint16_t port, std::string& error) {
  // A second call keeps the port already bound and does not rebind.
  if (zImpl->Active) return true;
  httplib::Server& s = zImpl->Server;
  // Port 0 takes any free port, which Port() then reports. Either way the server binds on every
  // interface.
  if (port == 0) {
    int p = s.bind_to_any_port("0.0.0.0");
    if (p <= 0) {
      error = "no free port";
      return false;
    }
    zImpl->Port = static_cast<uint16_t>(p);
  } else {
    if (!s.bind_to_port("0.0.0.0", port)) {
      error = "port " + std::to_string(port) + " cannot be opened (in use?)";
      return false;
    }
    zImpl->Port = port;
  }
  zImpl->ListenEnded = false;
  zImpl->Listener = std::thread([this] {
    zImpl->Server.listen_after_bind();
    zImpl->ListenEnded = true;
  });
  // The server only honours stop() once its accept loop runs: wait for that, so that a server
  // stopped right after activation does not go on listening.
  while (!s.is_running() && !zImpl->ListenEnded) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  zImpl->Active = true;
  return true;
}

void THTTPServer::Deactivate() {
  // Does nothing when inactive. Port() still reports the last port afterwards.
  if (!zImpl->Active) return;
  zImpl->Server.stop();
  if (zImpl->Listener.joinable()) zImpl->Listener.join();
  zImpl->Active = false;
}

bool THTTPServer::Active() const { return zImpl->Active; }
uint16_t THTTPServer::Port() const { return zImpl->Port; }
