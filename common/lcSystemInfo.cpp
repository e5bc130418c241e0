/*
 * Fills the process-wide system values once at start-up and creates the version information and
 * the application state. SystemInfoStartUp makes sure the user's application-data folder exists
 * and builds the product folders from the version information's product name and major version. It
 * installs the version information and then the application state, and last sets the file paths
 * and the OS, processor and address texts.
 */
#include "common/lcSystemInfo.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "common/lcAppState.h"
#include "common/lcExceptions.h"
#include "common/lcProcessWide.h"
#include "common/lcVersionInfo.h"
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
// Kept when the system gives no user name.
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
  // MakeCPUText(9, 8) gives "x64 (AMD or Intel) - 8 CPUs"; an unlisted code keeps "Could NOT
  // identify CPU".
  return text + " - " + std::to_string(count) + " CPUs";
}


namespace {

std::string BaseNameOf(const std::string& path) {
  // Both slash kinds count, and only the last extension goes, so "dir/tool.v2.exe" gives
  // "tool.v2"; a name without a dot stays whole.
  size_t slash = path.find_last_of("\\/");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(std::u8string(path.begin(), path.end()));
  // Another process of the program may be making the same folder at the same moment: what
  // counts is that it exists afterwards.
  std::filesystem::create_directories(p, ec);
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

void SystemInfoStartUp(std::unique_ptr<TVersionInfo>& versionInfo, std::unique_ptr<TAppState>& appState) {
  // Seeds std::rand for the rest of the process.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  AppStartTime = Now();
  ProgramFullPath = platform::OwnExecutablePath();
  ProgramBaseName = BaseNameOf(ProgramFullPath);

  UserAppDataFolder = platform::KnownFolderPath(platform::TKnownFolder::RoamingAppData);
  if (UserAppDataFolder.empty()) throw ELVException("The user's application-data folder cannot be determined");
  if (!MakeFolder(UserAppDataFolder))
    throw ELVException("The user's application-data folder cannot be created: " + UserAppDataFolder);
  const std::string programFiles = platform::KnownFolderPath(platform::TKnownFolder::ProgramFiles);
  const std::string commonData = platform::KnownFolderPath(platform::TKnownFolder::CommonAppData);

  versionInfo = std::make_unique<TVersionInfo>();
  TProcessWide<TVersionInfo>::Install(versionInfo.get());
  // With major version 3 the subfolder is the product name, a separator and v3, placed under both
  // the program folder and the common data folder.
  const std::string product = PathJoin(versionInfo->Product(), "v" + std::to_string(versionInfo->Major()));
  ProductProgramFolder = PathJoin(programFiles, product);
  ProductDataFolder = PathJoin(commonData, product);

  UserName = platform::CurrentUserName().value_or("Unknown");
  appState = std::make_unique<TAppState>();
  TProcessWide<TAppState>::Install(appState.get());
  appState->Enter(8);

  // These are only names: this step creates none of these folders.
  ConfigFolder = PathJoin(ProductDataFolder, "Config");
  TempFolder = PathJoin(ProductDataFolder, "Temp");
  LogFolder = PathJoin(ProductDataFolder, "Log");
  ProgramINIFile = PathJoin(ConfigFolder, ProgramBaseName + ".ini");
  ProgramLogFile = PathJoin(LogFolder, ProgramBaseName + ".log");

  const platform::TOSVersion os = platform::OSVersion();
  OSVersionText = std::to_string(os.Major) + "." + std::to_string(os.Minor) + "." + std::to_string(os.Build);
  CPUText = MakeCPUText(platform::ProcessorArchitecture(), platform::ProcessorCount());

  // The default is cleared and the found addresses are joined with bare commas, so two addresses
  // read "a,b"; with none found the list is empty.
  LocalAddressList.clear();
  for (const std::string& a : platform::IPv4Addresses()) {
    if (!LocalAddressList.empty()) LocalAddressList += ",";
    LocalAddressList += a;
  }
}
