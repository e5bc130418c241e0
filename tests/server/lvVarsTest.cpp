// The product folder layout: the folders made and not made, the file names, the redirect file
// and the log it opens.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/lcINI.h"
#include "common/lcLog.h"
#include "common/lcSystemInfo.h"
#include "server/lvVars.h"
#include "tests/TestUtil.h"

namespace {

namespace fs = std::filesystem;
using testutil::TTempDir;

// Building the path from a u8string makes the UTF-8 bytes be read as UTF-8 on every platform.
bool IsFolder(const std::string& p) { return fs::is_directory(fs::path(std::u8string(p.begin(), p.end()))); }

// Each test lays the product out in a temporary folder of its own and puts the process-wide
// values back afterwards.
class LVvarsTest : public testing::Test {
 protected:
  void SetUp() override {
    // The seven globals are saved in this order, and TearDown restores them by the same indexes.
    zSaved = {ProductProgramFolder, ProductDataFolder, ProgramBaseName, ProgramLogFile, LogFolder, ConfigFolder, TempFolder};
    ProductProgramFolder = PathJoin(zDir.File("Program Files"), "Lorvane");
    ProductDataFolder = PathJoin(PathJoin(zDir.File("ProgramData"), "Lorvane"), "v8");
    ProgramBaseName = "LV8_DVC";
    // Only the program folder exists beforehand; the data folders are left for the startup to
    // make.
    fs::create_directories(fs::path(std::u8string(ProductProgramFolder.begin(), ProductProgramFolder.end())));
  }
  void TearDown() override {
    ProductProgramFolder = zSaved[0];
    ProductDataFolder = zSaved[1];
    ProgramBaseName = zSaved[2];
    ProgramLogFile = zSaved[3];
    LogFolder = zSaved[4];
    ConfigFolder = zSaved[5];
    TempFolder = zSaved[6];
    // Shutdown runs after the globals are put back.
    LVvarsShutDown();
  }
  // The redirect INI sits in the program folder, beside the executables.
  std::string Redirect() const { return PathJoin(ProductProgramFolder, "LV8info.ini"); }

  TTempDir zDir;
  TAppLog zLog;
  // zLog is installed as the process-wide log for the test's lifetime, so the startup opens this
  // instance.
  TScopedProcessWide<TAppLog> zLogInstall{zLog};
  std::vector<std::string> zSaved;
};

void ExpectLayoutUnder(const std::string& base) {
  auto under = [&](std::initializer_list<const char*> parts) {
    std::string p = base;
    for (const char* part : parts) p = PathJoin(p, part);
    return p;
  };
  EXPECT_EQ(ProductDataFolder, base);
  EXPECT_EQ(CommsINIFile, under({"Config", "LV8comms.ini"}));
  EXPECT_EQ(AddinINIFile, under({"Server", "LV8_Addin.ini"}));
  EXPECT_EQ(ProgramLogFile, under({"Log", "LV8_DVC.log"}));
  EXPECT_EQ(WWWImgFolder, under({"Server", "WWW", "img"}));
  EXPECT_EQ(ManualFile, under({"Client", "Help", "Lorvane_v8_Manual.chm"}));
  EXPECT_EQ(MasterToolsFolder, under({"Server", "Master", "Tools"}));
  // These folders must exist after startup; those in the next loop must not.
  for (auto made : {TempFolder, LogFolder, ConfigFolder, ClientFolder, GMDIconFolder, GenreIconFolder, SoundFolder,
                    ClientHelpFolder, ClientToolsFolder, ClientBackupFolder, WWWImgFolder})
    EXPECT_TRUE(IsFolder(made)) << made;
  for (auto notMade : {ServerDataFolder, ServerEmailFolder, ServerFaxFolder, MasterFolder, MasterBackupFolder})
    EXPECT_FALSE(IsFolder(notMade)) << notMade;
  EXPECT_FALSE(fs::exists(fs::path(std::u8string(CommsINIFile.begin(), CommsINIFile.end())))) << "files are only named";
}

TEST_F(LVvarsTest, LayoutWithoutRedirect) {
  // A stale dictionary entry and a true server flag show that the startup clears one and resets
  // the other.
  CodeDictionary[1] = "stale";
  RunningOnServer = true;
  const std::string base = ProductDataFolder;
  LVvarsStartUp();
  ExpectLayoutUnder(base);
  EXPECT_TRUE(CodeDictionary.empty());
  EXPECT_FALSE(RunningOnServer);
  // The startup leaves the log active at level 4, writing to the program log file.
  EXPECT_EQ(zLog.Level(), 4);
  EXPECT_TRUE(zLog.Active());
  EXPECT_EQ(zLog.FileName(), ProgramLogFile);
  zLog.Log(1, "written");
  EXPECT_NE(testutil::ReadFile(ProgramLogFile).find("written"), std::string::npos);
}

TEST_F(LVvarsTest, RedirectMovesEverything) {
  const std::string original = ProductDataFolder;
  const std::string other = zDir.File("LibData");
  // BaseData names another folder, so the whole layout moves there and the default data folder is
  // never created.
  INIwriteString(Redirect(), "Folders", "BaseData", other);
  LVvarsStartUp();
  ExpectLayoutUnder(other);
  EXPECT_FALSE(IsFolder(original));
}

TEST_F(LVvarsTest, RedirectWithoutTheKeyKeepsTheFolderAndWritesIt) {
  const std::string original = ProductDataFolder;
  INIwriteString(Redirect(), "Other", "x", "1");
  LVvarsStartUp();
  ExpectLayoutUnder(original);
  // With no BaseData key, the default folder is kept and written back into the redirect file.
  EXPECT_EQ(INIreadString(Redirect(), "Folders", "BaseData", "?"), original);
}

TEST_F(LVvarsTest, EmptyRedirectFallsBackWithALogLine) {
  const std::string original = ProductDataFolder;
  // An empty BaseData value falls back to the default folder and adds a line to the new log.
  INIwriteString(Redirect(), "Folders", "BaseData", "");
  LVvarsStartUp();
  ExpectLayoutUnder(original);
  EXPECT_NE(testutil::ReadFile(ProgramLogFile).find("names an empty data folder"), std::string::npos);
}

}  // namespace
