#pragma once
// The engine's data module: the start-up timer, the HTTP server, the loaded catalogue and the
// engine's settings. Its first tick, three seconds after creation, reads the library server's
// address, checks that the server answers, reads the engine's settings, loads the DVC file,
// registers with the server and opens the search port.
#include <cstdint>
#include <string>

#include "common/lcDateUtils.h"
#include "common/lcMessages.h"
#include "engine/DVCcatalogue.h"
#include "engine/lvHTTPserver.h"
#include "service/lvRunEngine.h"

// The engine number: the engine listens on this plus the library server's XML port.
constexpr uint16_t kEngineNumber = 4;
// The engine's HTTP port, set by the start-up tick.
extern uint16_t EnginePort;

class TDMdvc : public TRunLoopModule {
 public:
  TDMdvc();   // DataModuleCreate
  ~TDMdvc() override;  // DataModuleDestroy: stops the HTTP server

  void TimerTimer();
  void HTTPsvrCommandGet(const THTTPRequest& request, THTTPResponse& response);

  // The run loop's side.
  void Status(std::string& text) override;
  bool Pause() const override { return zPause; }
  void SetPause(bool paused) override { zPause = paused; }
  void ResetStatus() override;
  void ShutDown() override;
  void LogServiceStatus() override;
  void LogAlert(int level, const std::string& msg) override;

  // What the tick set up; tests read them.
  const std::string& DispName() const { return zDispName; }
  const std::string& File() const { return zFile; }
  TDateTime FileDT() const { return zFileDT; }
  int32_t CheckMin() const { return zCheckMin; }
  int32_t IDbase() const { return zIDbase; }
  bool PortOpen() const { return HTTPsvr.Active(); }
  TTimer& Timer() { return zTimer; }
  const TDVCcatalogue& Catalogue() const { return zXML; }

 private:
  void StartUp();  // the tick's work after step 1
  void SearchRequest(const THTTPRequest& request, const TXMLDocument& doc);

  TTimer zTimer;
  THTTPServer HTTPsvr;
  TDVCcatalogue zXML;  // the catalogue, kept in its prepared form
  std::string zDispName;
  std::string zFile;
  TDateTime zFileDT = 0;
  int32_t zCheckMin = 15;
  int32_t zIDbase = 0;
  bool zPause = false;
  // Read from the server record before the port opens, so searches never touch the record.
  std::string zSearchable;
  uint32_t zLibVirtualID = 3;
};
