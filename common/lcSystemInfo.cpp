#include "common/lcSystemInfo.h"

#include "platform/PlatformSystem.h"

TDateTime AppStartTime = 0;
std::string ProgramBaseName;
std::string ProgramFullPath;
std::string UserAppDataFolder;
std::string ProductProgramFolder;
std::string ProductDataFolder;
std::string ConfigFolder;
std::string TempFolder;
std::string LogFolder;
std::string ProgramINIFile;
std::string ProgramLogFile;
std::string UserName = "Unknown";
std::string CPUText;
std::string OSVersionText;
std::string LocalAddressList = "127.0.0.1";

std::string PathJoin(const std::string& folder, const std::string& name) {
  return folder + platform::PathDelimiter() + name;
}

std::string MakeCPUText(uint16_t architecture, uint32_t count) {
  std::string text = "Could NOT identify CPU";
  switch (architecture) {
    case 0: text = "x86"; break;
    case 5: text = "ARM"; break;
    case 6: text = "Intel Itanium-based"; break;
    case 9: text = "x64 (AMD or Intel)"; break;
    case 0xFFFF: text = "unkonwn"; break;  // the system's own spelling in this product's texts
    default: break;
  }
  return text + " - " + std::to_string(count) + " CPUs";
}
