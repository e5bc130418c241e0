#pragma once
// The entry of LV8_DVC: configures the parser and the log, writes the banner, and makes one
// pass (more while /STATUS refreshes) that controls a running engine, installs or removes the
// service, or runs the engine. Returns the process's exit code.
#include "service/lvRunEngine.h"

int RunEntry(const TModuleFactory& createModule);
