/*
 * Fixes the product's folder layout at start-up. LVvarsStartUp takes the data folder from the
 * system information and lets a redirect file in the program folder replace it. It then derives
 * every folder and settings-file path from that folder with PathJoin and creates the folders
 * outside the server tree, plus the web image folder. Last, it names and opens the application
 * log. Problems found before the log exists are collected and logged once it opens; LVvarsShutDown
 * only empties the code dictionary and clears the server flag.
 */
#include "server/lvVars.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/lcExceptions.h"
#include "common/lcINI.h"
#include "common/lcLog.h"
#include "common/lcSystemInfo.h"

std::string ClientFolder;
std::string GMDIconFolder;
std::string GenreIconFolder;
std::string SoundFolder;
std::string ClientHelpFolder;
std::string ClientToolsFolder;
std::string ClientBackupFolder;
std::string ServerFolder;
std::string ServerDataFolder;
std::string ServerEmailFolder;
std::string ServerFaxFolder;
std::string MasterFolder;
std::string WWWFolder;
std::string WWWImgFolder;
std::string MasterBackupFolder;
std::string MasterClientFolder;
std::string MasterReportsFolder;
std::string MasterHelpFolder;
std::string MasterToolsFolder;

std::string SystemCFGFile;
std::string ServerCFGFile;
std::string AddinINIFile;
std::string CommsINIFile;
std::string MarcINIFile;
std::string LabelINIFile;
std::string ManualFile;

TCodeDictionary CodeDictionary;
bool RunningOnServer = false;

namespace {

// The bytes are taken as UTF-8 through a u8string, so non-ASCII folder names are not read in the
// system's narrow code page.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool FileExists(const std::string& name) {
  std::error_code ec;
  // The error_code overload makes a missing or unreachable path plain false instead of throwing;
  // an empty name is false without touching the file system.
  return !name.empty() && std::filesystem::is_regular_file(PathOf(name), ec);
}

// Makes the folder exist with its parents; the reason when it cannot.
bool MakeFolder(const std::string& folder, std::string& why) {
  if (folder.empty()) {
    why = "no folder name";
    return false;
  }
  std::error_code ec;
  // create_directories reports false for a folder that already exists, so success is judged by the
  // is_directory check that follows.
  std::filesystem::create_directories(PathOf(folder), ec);
  if (std::filesystem::is_directory(PathOf(folder))) return true;
  // When no error was reported but the path is not a directory, for example a regular file of that
  // name, the reason is "not a folder".
  why = ec ? ec.message() : "not a folder";
  return false;
}

}  // namespace

void LVvarsStartUp() {
  // The log is opened last; what the step has to say before then waits here.
  std::vector<std::string> notes;
  // A failed folder only adds a note; the step goes on with the remaining folders.
  auto make = [&](const std::string& folder) {
    std::string why;
    if (!MakeFolder(folder, why)) notes.push_back("Could not create the folder " + folder + " : " + why);
  };

  CodeDictionary.clear();
  RunningOnServer = false;

  // Kept so that a redirect naming an empty folder can fall back to the data folder the system
  // information gave.
  const std::string systemDataFolder = ProductDataFolder;
  const std::string redirect = PathJoin(ProductProgramFolder, kRedirectFileName);
  if (FileExists(redirect)) {
    try {
      // The current folder is the default, so a redirect file without the key leaves the data
      // folder unchanged.
      ProductDataFolder = INIreadString(redirect, kRedirectSection, kRedirectKey, ProductDataFolder);
    } catch (const ELVException& e) {
      // Reading a missing key writes its default, which a read-only program folder refuses.
      notes.push_back(std::string("Redirect file not read : ") + e.what());
    }
    if (ProductDataFolder.empty()) {
      ProductDataFolder = systemDataFolder;
      notes.push_back("The redirect file " + redirect + " names an empty data folder; using " + ProductDataFolder);
    }
  }
  make(ProductDataFolder);

  // Every folder below is derived from ProductDataFolder, so all of them must follow the redirect
  // above.
  TempFolder = PathJoin(ProductDataFolder, "Temp");
  make(TempFolder);
  LogFolder = PathJoin(ProductDataFolder, "Log");
  make(LogFolder);
  ConfigFolder = PathJoin(ProductDataFolder, "Config");
  make(ConfigFolder);
  ClientFolder = PathJoin(ProductDataFolder, "Client");
  make(ClientFolder);
  GMDIconFolder = PathJoin(ProductDataFolder, "GMDico");
  make(GMDIconFolder);
  GenreIconFolder = PathJoin(ProductDataFolder, "GENREico");
  make(GenreIconFolder);
  SoundFolder = PathJoin(ProductDataFolder, "Sound");
  make(SoundFolder);
  // Joined onto ClientFolder, which must already be set.
  ClientHelpFolder = PathJoin(ClientFolder, "Help");
  make(ClientHelpFolder);
  ClientToolsFolder = PathJoin(ClientFolder, "Tools");
  make(ClientToolsFolder);
  ClientBackupFolder = PathJoin(ClientFolder, "Backup");
  make(ClientBackupFolder);

  // The server tree is the server's; of it only the web image folder is made here.
  ServerFolder = PathJoin(ProductDataFolder, "Server");
  ServerDataFolder = PathJoin(ServerFolder, "Data");
  ServerEmailFolder = PathJoin(ServerFolder, "Email");
  ServerFaxFolder = PathJoin(ServerFolder, "Fax");
  MasterFolder = PathJoin(ServerFolder, "Master");
  WWWFolder = PathJoin(ServerFolder, "WWW");
  WWWImgFolder = PathJoin(WWWFolder, "img");
  // create_directories also makes its parents, so this creates the Server and WWW folders as well.
  make(WWWImgFolder);
  MasterBackupFolder = PathJoin(MasterFolder, "Backup");
  MasterClientFolder = PathJoin(MasterFolder, "Client");
  MasterReportsFolder = PathJoin(MasterFolder, "Reports");
  MasterHelpFolder = PathJoin(MasterFolder, "Help");
  MasterToolsFolder = PathJoin(MasterFolder, "Tools");

  SystemCFGFile = PathJoin(ServerFolder, "LV_System.cfg");
  ServerCFGFile = PathJoin(ServerFolder, "LV_Server.cfg");
  AddinINIFile = PathJoin(ServerFolder, "LV8_Addin.ini");
  CommsINIFile = PathJoin(ConfigFolder, "LV8comms.ini");
  MarcINIFile = PathJoin(ClientFolder, "LV8marc.ini");
  LabelINIFile = PathJoin(ClientFolder, "LV8label.ini");
  ManualFile = PathJoin(ClientHelpFolder, "Lorvane_v8_Manual.chm");

  // A base name of X gives X.log in the Log folder.
  ProgramLogFile = PathJoin(LogFolder, ProgramBaseName + ".log");
  AppLog().SetFileName(ProgramLogFile);
  AppLog().SetLevel(4);
  AppLog().Open();
  // Notes go out at level 0, in the order they arose, only once the log is open.
  for (const std::string& note : notes) AppLog().Log(0, note);
}

void LVvarsShutDown() {
  // The path strings keep their values after shut-down.
  CodeDictionary.clear();
  RunningOnServer = false;
}
