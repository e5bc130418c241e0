#include "server/lvStartUp.h"

#include "server/lvVars.h"

TServerStartUp::TVarsScope::TVarsScope() { LVvarsStartUp(); }
TServerStartUp::TVarsScope::~TVarsScope() { LVvarsShutDown(); }

// Members are made in declaration order and released in reverse, which is the order the
// process-wide objects need.
TServerStartUp::TServerStartUp()
    : zSCIS(std::make_unique<TSubjectList>("SCIS")),
      zSCISInstall(*zSCIS),
      zSvrInfo(std::make_unique<TSvrInfo>()),
      zSvrInfoInstall(*zSvrInfo),
      zComms(std::make_unique<TLVcomms>()),
      zCommsInstall(*zComms) {}

TServerStartUp::~TServerStartUp() = default;
