#pragma once
// Where the product keeps its data on this machine, fixed once at start-up: the data folder
// (which an installation may redirect), the client and server folder trees below it, the names
// of the product's settings files and the application log's file. The values are set by
// LVvarsStartUp on the starting thread before any other thread exists and only read afterwards.
// Paths are joined with the system's separator and carry no trailing one.
#include <cstdint>
#include <map>
#include <string>

// Folders. ProductDataFolder, TempFolder, LogFolder, ConfigFolder and ProgramLogFile of the
// system information are reassigned by the step as well.
extern std::string ClientFolder;
extern std::string GMDIconFolder;
extern std::string GenreIconFolder;
extern std::string SoundFolder;
extern std::string ClientHelpFolder;
extern std::string ClientToolsFolder;
extern std::string ClientBackupFolder;
extern std::string ServerFolder;
extern std::string ServerDataFolder;
extern std::string ServerEmailFolder;
extern std::string ServerFaxFolder;
extern std::string MasterFolder;
extern std::string WWWFolder;
extern std::string WWWImgFolder;  // the web image folder
extern std::string MasterBackupFolder;
extern std::string MasterClientFolder;
extern std::string MasterReportsFolder;
extern std::string MasterHelpFolder;
extern std::string MasterToolsFolder;

// Files, named only: the step neither creates nor opens them.
extern std::string SystemCFGFile;
extern std::string ServerCFGFile;
extern std::string AddinINIFile;  // the add-in settings file
extern std::string CommsINIFile;  // the comms settings file
extern std::string MarcINIFile;
extern std::string LabelINIFile;
extern std::string ManualFile;

// Integer codes to texts; only the server client's refresh changes it, under the client's lock.
using TCodeDictionary = std::map<int32_t, std::string>;
extern TCodeDictionary CodeDictionary;
// Whether this program runs on the library server's own machine (nothing sets it here).
extern bool RunningOnServer;

// The redirect file's name in the program folder, and where in it the data folder is named.
inline constexpr const char* kRedirectFileName = "LV8info.ini";
inline constexpr const char* kRedirectSection = "Folders";
inline constexpr const char* kRedirectKey = "BaseData";

// The start-up step: reads the redirect file, forms every value above, creates the folders the
// layout asks for, and gives the application log (AppLog, which must exist) its file, level 4,
// and opens it. A folder that cannot be created does not stop the step: it leaves one log line,
// and later users of the folder meet the failure. A redirect naming an empty folder falls back
// to the data folder the system information gave, with a log line saying so.
void LVvarsStartUp();
// Releases the shared objects at the end of the program.
void LVvarsShutDown();
