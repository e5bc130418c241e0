// The yardstick of the load test: a bare cpp-httplib server that answers every GET with fixed
// bytes (a search response captured from the engine), with the engine's connection settings.
//   minimal_server <port> <body-file>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: minimal_server <port> <body-file>\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string body = bytes.str();

  httplib::Server server;
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(100000);
  server.Get(".*", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "text/html; charset=ISO-8859-1");
  });
  return server.listen("127.0.0.1", std::stoi(argv[1])) ? 0 : 1;
}
