#pragma once
// The library-server client's part of a program's start-up, after the common part (XML lock,
// system information, AppVersionInfo, AppState, AppLog and, in the engine, the command-line
// parser): the product folder layout, which opens the log, with the thesaurus "SCIS" (empty:
// neither program fills it), then SvrInfo, then Comms. Each is installed as a process-wide
// object while the object lives and released in reverse order.
#include <memory>

#include "common/lcProcessWide.h"
#include "common/lvSubjectList.h"
#include "server/lvComms.h"
#include "server/lvSvrInfo.h"

class TServerStartUp {
 public:
  TServerStartUp();
  ~TServerStartUp();
  TServerStartUp(const TServerStartUp&) = delete;
  TServerStartUp& operator=(const TServerStartUp&) = delete;

 private:
  struct TVarsScope {
    TVarsScope();
    ~TVarsScope();
  };
  TVarsScope zVars;
  std::unique_ptr<TSubjectList> zSCIS;
  TScopedProcessWide<TSubjectList> zSCISInstall;
  std::unique_ptr<TSvrInfo> zSvrInfo;
  TScopedProcessWide<TSvrInfo> zSvrInfoInstall;
  std::unique_ptr<TLVcomms> zComms;
  TScopedProcessWide<TLVcomms> zCommsInstall;
};
