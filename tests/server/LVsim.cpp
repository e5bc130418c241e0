/*
 * Runs lvsim as a child process and talks to it over HTTP. The constructor adds its own port file
 * and, unless a port is named, --port 0. It then polls that file until a positive port appears,
 * and Started is true only after that. Control sends a GET to /_lvsim/<what> and parses the reply
 * as XML; Requests, Targets, ClearRequests and Engines are thin wrappers over it.
 */
#include "tests/server/LVsim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/lcStrings.h"
#include "platform/PlatformTcpListener.h"
#include "server/lvComms.h"
#include "server/lvHTTP.h"

namespace testutil {

TLVsim::TLVsim(std::vector<std::string> args, const std::string& bind) : zBind(bind) {
  std::string portFile = zDir.File("port");
  args.insert(args.begin(), {"--bind", bind, "--port-file", portFile});
  if (std::find(args.begin(), args.end(), "--port") == args.end()) args.insert(args.end(), {"--port", "0"});
  std::string error;
  zChild = platform::TChildProcess::Start(LV_LVSIM_PATH, args, error);
  if (!zChild) {
    ADD_FAILURE() << "lvsim did not start: " << error;
    return;
  }
  // The port file appears, complete, once lvsim listens.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Stops early if lvsim exits, so a failed start does not wait the full minute.
  while (std::chrono::steady_clock::now() < until && zChild->Running()) {
    std::string text = Trim(ReadFile(portFile));
    // An empty or partly written file does not parse as a positive number, so polling goes on.
    if (auto p = TryStrToInt(text); p && *p > 0) {
      zPort = *p;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "lvsim did not listen; its output:\n" << zChild->Output();
}

TLVsim::~TLVsim() = default;  // the child is ended with its owner

TXMLDocument TLVsim::Control(const std::string& what) const {
  TXMLDocument doc = XMLnewDoc("root");
  THTTPResult r = HTTPget(zBind, zPort, "/_lvsim/" + what, kMaxReplyBytes);
  EXPECT_TRUE(r.Answered && r.Status == 200) << "lvsim control request " << what;
  // With no answer the document keeps only its empty root, so callers find no children.
  if (r.Answered) XMLloadText(doc, DecodeReplyBody(r.Body));
  return doc;
}

TXMLDocument TLVsim::Requests() const { return Control("requests"); }

std::vector<std::string> TLVsim::Targets() const {
  std::vector<std::string> out;
  TXMLDocument doc = Requests();
  for (TXMLNode r : XMLroot(doc).children("request")) out.push_back(XMLgetAttr(r, "target", ""));
  return out;
}

void TLVsim::ClearRequests() const { Control("clear"); }

TXMLDocument TLVsim::Engines() const { return Control("engines"); }

int FreePort(const std::string& address) {
  std::string error;
  auto l = platform::TTcpListener::Listen(address, 0, error);
  EXPECT_TRUE(l) << error;
  return l ? l->Port() : 1;
}

}  // namespace testutil
