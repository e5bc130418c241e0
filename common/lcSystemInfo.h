#pragma once
// Process-wide values fixed once at start-up: the program's name and start time, the product
// folders, the settings and log file paths, the account, and the processor and OS texts.
// Folder names carry no trailing separator.
#include <memory>
#include <string>

#include "common/lcDateUtils.h"

extern TDateTime AppStartTime;
extern std::string ProgramBaseName;
extern std::string ProgramFullPath;
extern std::string UserAppDataFolder;
extern std::string ProductProgramFolder;
extern std::string ProductDataFolder;
extern std::string ConfigFolder;
extern std::string TempFolder;
extern std::string LogFolder;
extern std::string ProgramINIFile;
extern std::string ProgramLogFile;
extern std::string UserName;
extern std::string CPUText;
extern std::string OSVersionText;
// The machine's IPv4 addresses joined with ","; the server record's default address list.
extern std::string LocalAddressList;

// Joins folder and name with the system's path separator.
std::string PathJoin(const std::string& folder, const std::string& name);

// The processor description for an architecture code and a processor count.
std::string MakeCPUText(uint16_t architecture, uint32_t count);

// The system information step of start-up: fills the values above and creates
// AppVersionInfo and AppState (entered at "Ready"), in that order. Raises ELVException when the
// user's application-data folder cannot be determined or created.
class TVersionInfo;
class TAppState;
void SystemInfoStartUp(std::unique_ptr<TVersionInfo>& versionInfo, std::unique_ptr<TAppState>& appState);
