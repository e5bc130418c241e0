/*
 * Tests THTTPServer over a real loopback connection with the cpp-httplib client. Each test starts
 * a server on a port the system picks and installs one command handler that echoes method, path,
 * peer address and decoded parameters, joined by '|'. The tests read back what the handler was
 * given, for GET and for POST alike. They cover how query and form parameters are decoded and
 * re-encoded as Latin-1, the default page sent when the handler gives no body, and the
 * request-line and body limits. They also check that requests are served side by side and that a
 * busy port is refused.
 */
#include "engine/lvHTTPserver.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace {

class HTTPServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // /fail and /none give the server no body: one throws, the other returns without touching
    // Body. /slow sleeps 1.5 s and only then sets slowDone, so a request served meanwhile finds
    // the flag still false.
    server.SetCommandGet([this](const THTTPRequest& r, THTTPResponse& out) {
      if (r.Path == "/fail") throw std::runtime_error("dropped");
      if (r.Path == "/none") return;
      if (r.Path == "/slow") {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        slowDone = true;
      }
      // Parameters are appended in the order the server hands them over, so the expected strings
      // fix that order too: query parameters first, then form fields, as the POST expectation
      // shows.
      std::string body = r.Method + "|" + r.Path + "|" + r.PeerIP;
      for (const auto& [k, v] : r.Params) body += "|" + k + "=" + v;
      out.Body = body;
    });
    std::string error;
    // Port 0 lets the system choose a free port, which Port() then reports; on failure Activate
    // returns false with a reason in error, and the ASSERT stops the test before any request.
    ASSERT_TRUE(server.Activate(0, error)) << error;
  }

  // A new client on each call gives a new connection, which later checks use to show the server
  // still accepts requests.
  httplib::Client Client() { return httplib::Client("127.0.0.1", server.Port()); }

  THTTPServer server;
  std::atomic<bool> slowDone{false};
};

TEST_F(HTTPServerTest, AnswersAsTheComponentDoes) {
  auto c = Client();
  c.set_url_encode(false);  // the test writes the target exactly as sent
  // Q holds UTF-8 é and the euro sign with '+' decoding to a blank, lower-case q stays a separate
  // key, %2C decodes to a comma, the malformed %zz is kept as written, and M with no '=' gets an
  // empty value.
  auto res = c.Get("/search?Q=caf%C3%A9+%E2%82%AC&q=second&F=a%2Cb&bad=%zz&M");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=ISO-8859-1");
  // é travels as the byte E9, the euro sign as a character reference.
  EXPECT_EQ(res->body, "GET|/search|127.0.0.1|Q=caf\xE9 &#8364;|q=second|F=a,b|bad=%zz|M=");

  res = c.Get("/fail");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The handler threw, yet the answer is 200 with the component's default page; a handler that
  // writes nothing gets the same page.
  EXPECT_EQ(res->body, "<HTML><BODY><B>200 OK</B></BODY></HTML>");
  res = c.Get("/none");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "<HTML><BODY><B>200 OK</B></BODY></HTML>");

  res = c.Put("/search", "x", "text/plain");
  ASSERT_TRUE(res);
  // PUT is not served: the server answers 501 without calling the handler.
  EXPECT_EQ(res->status, 501);

  // The test only requires some answer other than 200 to a target far past the request-line limit,
  // then shows with a fresh client that the server still works.
  res = c.Get(("/search?Q=" + std::string(1 << 20, 'a')).c_str());  // a 1 MB query
  ASSERT_TRUE(res);
  EXPECT_NE(res->status, 200);
  res = Client().Get("/after");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "GET|/after|127.0.0.1");
}

TEST_F(HTTPServerTest, ManyParametersInOrder) {
  // Builds n pairs "k<i>=<i>&", trailing '&' included; 700 pairs are served, and the first two and
  // the last show that none were dropped or reordered.
  auto query = [](int n) {
    std::string q = "/p?";
    for (int i = 0; i < n; ++i) q += "k" + std::to_string(i) + "=" + std::to_string(i) + "&";
    return q;
  };
  auto res = Client().Get(query(700).c_str());
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("|k0=0|k1=1|"), std::string::npos);
  EXPECT_NE(res->body.find("|k699=699"), std::string::npos);
  res = Client().Get(query(5000).c_str());  // beyond the request-line limit: refused, nothing breaks
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 414);
}

// The port is open to the network: the request line and the body have stated limits, past which
// the request is refused with the component's page and never reaches the handler.
TEST_F(HTTPServerTest, RequestLineAndBodyLimits) {
  // The request line is exactly lineLength bytes: the frame "GET /l?Q= HTTP/1.1\r\n" takes 20, and
  // the filler takes the rest, e.g. lineLength 100 gives 80 'a's.
  auto get = [&](size_t lineLength) {
    const std::string frame = "GET /l?Q= HTTP/1.1\r\n";
    std::string target = "/l?Q=" + std::string(lineLength - frame.size(), 'a');
    return Client().Get(target.c_str());
  };
  auto res = get(kMaxRequestLine);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  // The echo prefix plus the Q value, which is kMaxRequestLine - 20 bytes long.
  EXPECT_EQ(res->body.size(), std::string("GET|/l|127.0.0.1|Q=").size() + kMaxRequestLine - 20);
  res = get(kMaxRequestLine + 1);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 414);
  EXPECT_EQ(res->body, "<HTML><BODY><B>414 URI Too Long</B></BODY></HTML>");

  // "F=title&Q=" is 10 bytes, so the body is exactly kMaxRequestBody bytes and is accepted; the
  // same body plus one 'w' gets 413.
  const std::string form = "F=title&Q=" + std::string(kMaxRequestBody - 10, 'w');
  res = Client().Post("/search?M=2", form, "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "POST|/search|127.0.0.1|M=2|F=title|Q=" + std::string(kMaxRequestBody - 10, 'w'));

  const std::string tooLarge = "<HTML><BODY><B>413 Payload Too Large</B></BODY></HTML>";
  res = Client().Post("/search", form + "w", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, tooLarge);
  // A body without a stated length, sent in chunks, is cut off at the limit just the same.
  size_t sent = 0;
  // The provider writes 4096-byte chunks until 200 KiB have gone, returning true each time to keep
  // going, then calls done() to end the body.
  res = Client().Post(
      "/search",
      [&](size_t, httplib::DataSink& sink) {
        const std::string chunk(4096, 'x');
        if (sent < (200u << 10)) {
          sink.write(chunk.data(), chunk.size());
          sent += chunk.size();
        } else {
          sink.done();
        }
        return true;
      },
      "text/plain");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, tooLarge);
  // A PUT over the limit gets 413 rather than the 501 a small PUT gets, so the size check comes
  // before the method is looked at.
  res = Client().Put("/search", std::string(kMaxRequestBody + 1, 'x'), "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);

  res = Client().Get("/after");  // and the server goes on
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "GET|/after|127.0.0.1");
}

// The slow request runs on its own thread and gets 200 ms to reach the handler; the fast one must
// come back while the 1.5 s sleep is still running, seen as slowDone still false.
TEST_F(HTTPServerTest, ASlowRequestDelaysNoOther) {
  auto slow = std::async(std::launch::async, [this] { return Client().Get("/slow"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto fast = Client().Get("/fast");
  ASSERT_TRUE(fast);
  EXPECT_FALSE(slowDone) << "the quick request waited for the slow one";
  ASSERT_TRUE(slow.get());
}

TEST_F(HTTPServerTest, APortInUseIsRefused) {
  THTTPServer second;
  std::string error;
  // The port is the one the fixture's server holds, so a second server must fail, name the port in
  // its error text and stay inactive.
  EXPECT_FALSE(second.Activate(server.Port(), error));
  EXPECT_NE(error.find(std::to_string(server.Port())), std::string::npos);
  EXPECT_FALSE(second.Active());
}

TEST(Latin1Body, Encoding) {
  // 'a' stays, £ (C2 A3) becomes A3 and ÿ (C3 BF) becomes FF, but U+0085 (C2 85) becomes &#133;
  // although it lies below U+0100, and the four-byte U+1F600 becomes &#128512;.
  EXPECT_EQ(EncodeLatin1Body("a\xC2\xA3\xC3\xBF\xC2\x85\xF0\x9F\x98\x80"), "a\xA3\xFF&#133;&#128512;");
  EXPECT_EQ(EncodeLatin1Body("\xFF"), "&#65533;");  // a stray byte is no character: it becomes U+FFFD
  EXPECT_EQ(DefaultReplyBody(501, "Not Implemented"), "<HTML><BODY><B>501 Not Implemented</B></BODY></HTML>");
}

}  // namespace
