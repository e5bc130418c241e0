// The library-server client's settings and file operations and the folder update thread,
// against lvsim started as a real child process with file areas in temporary folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "common/lcExceptions.h"
#include "common/lcFolderInfo.h"
#include "common/lcFormatSettings.h"
#include "common/lcLog.h"
#include "common/lcSystemInfo.h"
#include "common/lcSystemTools.h"
#include "server/lvComms.h"
#include "server/lvFolderUpdateThread.h"
#include "server/lvHTTP.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"
#include "tests/TestUtil.h"
#include "tests/server/LVsim.h"

namespace {

namespace fs = std::filesystem;
using testutil::ReadFile;
using testutil::TLVsim;
using testutil::TTempDir;
using testutil::WriteFile;
using TParams = std::vector<std::pair<std::string, std::string>>;

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// The same moment, within the date-time's real form of 15 digits.
constexpr double kOneMs = 1.0 / 86400000;

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(PathOf(folder)))
    names.push_back(testutil::Utf8(e.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

std::string MakeFolder(const TTempDir& dir, const std::string& name) {
  fs::create_directory(dir.Path() / name);
  return dir.File(name);
}

// One lvsim for the suite, serving the file areas M, P and U from folders emptied before
// each test; the client's process-wide objects are fresh for each test.
class CommsFilesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    gAreas = std::make_unique<TTempDir>();
    for (const char* area : {"M", "P", "U"}) MakeFolder(*gAreas, area);
    gSim = std::make_unique<TLVsim>(std::vector<std::string>{
        "--file-area", "M=" + gAreas->File("M"), "--file-area", "P=" + gAreas->File("P"), "--file-area",
        "u=" + gAreas->File("U")});
  }
  static void TearDownTestSuite() {
    gSim.reset();
    gAreas.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(gSim->Started()) << gSim->Output();
    for (const char* area : {"M", "P", "U"}) {
      fs::remove_all(gAreas->Path() / area);
      fs::create_directory(gAreas->Path() / area);
    }
    gSim->ClearRequests();
    zInfo.SetSVRip(gSim->Address());
    zInfo.SetXMLport(static_cast<uint16_t>(gSim->Port()));
    zSavedImg = WWWImgFolder;
    zSavedRunningOnServer = RunningOnServer;
    WWWImgFolder = zLocal;
    RunningOnServer = false;
    zLog.SetFileName(zDir.File("client.log"));
    zLog.Open();
  }
  void TearDown() override {
    WWWImgFolder = zSavedImg;
    RunningOnServer = zSavedRunningOnServer;
  }

  static std::string Area(const std::string& area, const std::string& name = "") {
    return name.empty() ? gAreas->File(area) : PathJoin(gAreas->File(area), name);
  }
  std::string Local(const std::string& name) const { return PathJoin(zLocal, name); }
  std::string LogText() const {
    std::string all;
    for (const std::string& l : zLog.Lines()) all += l + "\n";
    return all;
  }
  static std::vector<std::string> Commands(const std::string& command) {
    std::vector<std::string> out;
    TXMLDocument doc = gSim->Requests();
    for (TXMLNode r : XMLroot(doc).children("request"))
      if (XMLgetAttr(r, "command", "") == command) out.push_back(XMLgetAttr(r, "target", ""));
    return out;
  }
  static TParams ParamsOfLast() {
    TParams out;
    TXMLDocument doc = gSim->Requests();
    for (TXMLNode p : XMLroot(doc).last_child().children("param"))
      out.emplace_back(XMLgetAttr(p, "name", ""), XMLgetAttr(p, "value", ""));
    return out;
  }

  static inline std::unique_ptr<TTempDir> gAreas;
  static inline std::unique_ptr<TLVsim> gSim;
  TTempDir zDir;
  std::string zLocal = MakeFolder(zDir, "local");
  TAppLog zLog;
  TScopedProcessWide<TAppLog> zLogInstall{zLog};
  TSvrInfo zInfo;
  TScopedProcessWide<TSvrInfo> zInfoInstall{zInfo};
  TLVcomms zComms;
  std::string zSavedImg;
  bool zSavedRunningOnServer = false;
};

// ---- settings kept on the server ----

TEST_F(CommsFilesTest, TypedSettingsGoToTheServerAndComeBack) {
  const TStringList list = {"a", "b c", "", "quote\"d"};
  EXPECT_TRUE(zComms.SetLVini('S', "General", "Port", 7010));
  EXPECT_TRUE(zComms.SetLVini('S', "General", "On", true));
  EXPECT_TRUE(zComms.SetLVini('S', "General", "Off", false));
  EXPECT_TRUE(zComms.SetLVini('S', "General", "Rate", 12.3f));
  EXPECT_TRUE(zComms.SetLVini('S', "General", "When", 46085.25));
  EXPECT_TRUE(zComms.SetLVini('S', "General", "Name", "  Main library "));
  EXPECT_TRUE(zComms.SetLVini('S', "General", "List", list));
  EXPECT_TRUE(zComms.SetLVini('T', "General", "Port", 1));  // another file

  EXPECT_EQ(zComms.GetLVini('S', "general", "PORT", 7000), 7010);
  EXPECT_TRUE(zComms.GetLVini('S', "General", "On", false));
  EXPECT_FALSE(zComms.GetLVini('S', "General", "Off", true));
  EXPECT_FLOAT_EQ(zComms.GetLVini('S', "General", "Rate", 0.5f), 12.3f);
  EXPECT_DOUBLE_EQ(zComms.GetLVini('S', "General", "When", 1.0), 46085.25);
  EXPECT_EQ(zComms.GetLVini('S', "General", "Name", "x"), "Main library") << "the answer is trimmed";
  TStringList back = {"stale"};
  EXPECT_TRUE(zComms.GetLVini('S', "General", "List", back));
  EXPECT_EQ(back, list);
  EXPECT_EQ(zComms.GetLVini('T', "General", "Port", 0), 1);

  // Unset values: the server answers with the default that was sent.
  EXPECT_EQ(zComms.GetLVini('S', "General", "None", 7000), 7000);
  EXPECT_EQ(zComms.GetLVini('S', "General", "None", "dflt"), "dflt");

  // A machine that writes reals with a comma sends and reads them with it.
  TScopedFormatSettings comma({',', ':', "dd/mm/yyyy"});
  EXPECT_TRUE(zComms.SetLVini('S', "Local", "Rate", 2.5f));
  EXPECT_EQ(zComms.GetLVini('S', "Local", "Rate", "?"), "2,5");
  EXPECT_FLOAT_EQ(zComms.GetLVini('S', "Local", "Rate", 0.0f), 2.5f);
}

TEST_F(CommsFilesTest, SettingsRequestsAsTheServerReceivesThem) {
  zComms.GetLVini('S', "General", "Port", 7000);
  zComms.GetLVini('S', "General", "Flag", true);
  EXPECT_EQ(Commands("iniget"), (std::vector<std::string>{"/iniget?W=S&S=General&P=Port&V=7000",
                                                          "/iniget?W=S&S=General&P=Flag&V=-1"}));

  // The request text turns the "|" inside a value into a separator, as it does for every
  // request: the server receives the list up to "d" and an extra argument "e".
  zComms.SetLVini('S', "General", "List", TStringList{"a", "b c", "d|e"});
  EXPECT_EQ(ParamsOfLast(),
            (TParams{{"W", "S"}, {"S", "General"}, {"P", "List"}, {"V", "a\x12" "b c\x12" "d"}, {"e", ""}}));

  gSim->ClearRequests();
  EXPECT_TRUE(zComms.SetLViniSection('S', "Pairs", {"x=1", "y=2=3", "z"}));
  std::vector<std::string> targets = gSim->Targets();
  EXPECT_EQ(targets, (std::vector<std::string>{"/iniclear?W=S&S=Pairs", "/iniset?W=S&S=Pairs&P=x&V=1",
                                               "/iniset?W=S&S=Pairs&P=y&V=2=3", "/iniset?W=S&S=Pairs&P=z&V="}));
  TStringList lines = {"stale"};
  EXPECT_TRUE(zComms.GetLViniSection('S', "Pairs", lines));
  EXPECT_EQ(lines, (TStringList{"x=1", "y=2=3", "z="}));

  // A clear the server does not confirm writes nothing.
  gSim->ClearRequests();
  EXPECT_FALSE(zComms.SetLViniSection('S', "Locked", {"x=1", "y=2"}));
  EXPECT_EQ(gSim->Targets(), std::vector<std::string>{"/iniclear?W=S&S=Locked"});

  // Each child of the reply gives a line, whatever it holds; an absent section none.
  EXPECT_TRUE(zComms.GetLViniSection('S', "Odd", lines));
  EXPECT_EQ(lines, (TStringList{"plain=1", "empty=", "nested="}));
  EXPECT_FALSE(zComms.GetLViniSection('S', "Absent", lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(zComms.ClearLViniSection('S', "Pairs"));
  EXPECT_FALSE(zComms.GetLViniSection('S', "Pairs", lines));
}

TEST_F(CommsFilesTest, SettingsFromAFailingServerAreTheDefaults) {
  for (const char* fault : {"empty", "notxml", "status:500", "drop"}) {
    SCOPED_TRACE(fault);
    TLVsim sim({"--fault", fault});
    ASSERT_TRUE(sim.Started()) << sim.Output();
    zInfo.SetXMLport(static_cast<uint16_t>(sim.Port()));
    EXPECT_EQ(zComms.GetLVini('S', "General", "Port", 7000), 7000);
    EXPECT_TRUE(zComms.GetLVini('S', "General", "On", true));
    EXPECT_FLOAT_EQ(zComms.GetLVini('S', "General", "Rate", 1.5f), 1.5f);
    EXPECT_EQ(zComms.GetLVini('S', "General", "Name", "dflt"), "") << "the text read never falls back";
    TStringList list = {"stale"};
    EXPECT_FALSE(zComms.GetLVini('S', "General", "List", list));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(zComms.SetLVini('S', "General", "Port", 1));
    EXPECT_FALSE(zComms.SetLViniSection('S', "General", {"x=1"}));
    // drop answers no HTTP at all, lvsim's own record included.
    if (std::string(fault) != "drop") {
      EXPECT_EQ(sim.Targets().size(), 7u) << "the failed clear wrote nothing";
    }
  }
}

// ---- file information, lists and downloads ----

TEST_F(CommsFilesTest, FileInformationAndTheAreaList) {
  WriteFile(Area("M", "a.txt"), "hello");
  ASSERT_TRUE(SetFileDate(Area("M", "a.txt"), EncodeDateTime(2024, 2, 3, 4, 5, 6)));
  fs::create_directory(gAreas->Path() / "M" / "sub");

  int64_t size = 77;
  std::string ver = "stale";
  TDateTime dt = 1;
  EXPECT_TRUE(zComms.FileInfo('M', "C:\\old\\a.txt", size, ver, dt));
  EXPECT_EQ(size, 77) << "the size is the caller's";
  EXPECT_EQ(ver, "");
  EXPECT_NEAR(dt, EncodeDateTime(2024, 2, 3, 4, 5, 6), kOneMs);
  EXPECT_FALSE(zComms.FileInfo('M', "none.txt", size, ver, dt));
  EXPECT_EQ(size, 0);
  EXPECT_DOUBLE_EQ(dt, 0);

  TFolderInfo fi;
  fi.AddFile(true, "stale", "", 1, 1);
  EXPECT_TRUE(zComms.FileList('M', fi));
  ASSERT_EQ(fi.FileCount(), 1);
  EXPECT_EQ(fi.xxGetFile(0)->Name(), "a.txt");
  EXPECT_EQ(fi.xxGetFile(0)->Size(), 5);
  EXPECT_NEAR(fi.xxGetFile(0)->DT(), EncodeDateTime(2024, 2, 3, 4, 5, 6), kOneMs);
  EXPECT_TRUE(fi.xxGetFile(0)->Exists());
  EXPECT_EQ(fi.FolderCount(), 1);
  EXPECT_EQ(fi.xxGetFolder(0), "sub");
  EXPECT_EQ(gSim->Targets(), (std::vector<std::string>{"/fileinfo?sft=M&fn=a.txt", "/fileinfo?sft=M&fn=none.txt",
                                                       "/filelist?sft=M"}));
}

TEST_F(CommsFilesTest, DownloadsAreSavedWholeUnderTheirNamePart) {
  const std::string content("bytes\0with a null\r\n", 19);
  WriteFile(Area("M", "my file.bin"), content);
  EXPECT_TRUE(zComms.DownloadFile('M', "my file.bin", zLocal));
  EXPECT_EQ(ReadFile(Local("my file.bin")), content);
  // "|" before "file=" as built; the blank travels escaped, as a valid request must carry it.
  EXPECT_EQ(gSim->Targets(), std::vector<std::string>{"/fileget?sft=M|file=my%20file.bin"});

  // A newer copy replaces the file; an empty answer (no such file) writes nothing and leaves
  // the file of that name alone.
  WriteFile(Area("M", "my file.bin"), "new");
  EXPECT_TRUE(zComms.xxXMLdownload(gSim->Address(), static_cast<uint16_t>(gSim->Port()), 'M', "my file.bin", zLocal));
  EXPECT_EQ(ReadFile(Local("my file.bin")), "new");
  WriteFile(Local("gone.bin"), "mine");
  EXPECT_FALSE(zComms.DownloadFile('M', "gone.bin", zLocal));
  EXPECT_EQ(ReadFile(Local("gone.bin")), "mine");
  EXPECT_EQ(NamesIn(zLocal), (std::vector<std::string>{"gone.bin", "my file.bin"})) << "no temporary file left";
}

TEST_F(CommsFilesTest, ADownloadNeverLandsOutsideItsFolder) {
  // A server that sends the same body for every name.
  TWebServer any;
  any.SetHandler([](const TWebRequest&, TWebResponse& res) { res.Body = "payload"; });
  const int port = any.Bind("127.0.0.1", 0);
  ASSERT_GT(port, 0);
  any.Start();
  auto download = [&](const std::string& name) {
    return zComms.xxXMLdownload("127.0.0.1", static_cast<uint16_t>(port), 'M', name, zLocal);
  };

  for (const std::string& name : {std::string(".."), std::string("sub\\.."), std::string("sub/.."), std::string("."),
                                  std::string(""), std::string("x:"), std::string(" . "), std::string("x\0y", 3),
                                  std::string("tab\there")}) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_THROW(download(name), ELVException);
  }
  EXPECT_TRUE(NamesIn(zLocal).empty());
  for (const std::string& name : NamesIn(testutil::Utf8(zDir.Path())))
    EXPECT_TRUE(name == "local" || name == "client.log") << name << " written beside the folder";

  // Folders in the name are dropped: the file lands in the local folder itself.
  for (const char* name : {"..\\..\\evil.txt", "../../evil.txt", "C:evil.txt", "area\\sub/evil.txt"}) {
    fs::remove(PathOf(Local("evil.txt")));
    EXPECT_TRUE(download(name)) << name;
    EXPECT_EQ(NamesIn(zLocal), std::vector<std::string>{"evil.txt"}) << name;
  }
}

TEST_F(CommsFilesTest, AFailedDownloadKeepsTheFileThatWasThere) {
  WriteFile(Local("keep.txt"), "the school's copy");
  WriteFile(Area("M", "keep.txt"), "a new copy");
  WriteFile(Area("M", "dir.txt"), "a new copy");
  fs::create_directory(PathOf(Local("dir.txt")));

  // A file that cannot take the place of what is there, or a folder that is not there: an
  // error, and no half-written file.
  EXPECT_THROW(zComms.DownloadFile('M', "dir.txt", zLocal), ELVException);
  EXPECT_THROW(zComms.DownloadFile('M', "keep.txt", Local("missing")), ELVException);

  struct TCase {
    const char* Fault;
    const char* Why;
  };
  // hang costs the client's read time-out.
  for (const TCase& c : {TCase{"drop", "no answer"}, TCase{"status:404", "an error status"},
                         TCase{"hang", "no answer in time"}}) {
    TLVsim sim({"--fault", c.Fault, "--file-area", "M=" + Area("M")});
    ASSERT_TRUE(sim.Started()) << sim.Output();
    zInfo.SetXMLport(static_cast<uint16_t>(sim.Port()));
    EXPECT_THROW(zComms.DownloadFile('M', "keep.txt", zLocal), ELVException) << c.Why;
  }
  zInfo.SetXMLport(static_cast<uint16_t>(testutil::FreePort()));
  EXPECT_THROW(zComms.DownloadFile('M', "keep.txt", zLocal), ELVException) << "refused";

  EXPECT_EQ(ReadFile(Local("keep.txt")), "the school's copy");
  EXPECT_EQ(NamesIn(zLocal), (std::vector<std::string>{"dir.txt", "keep.txt"}));
}

TEST_F(CommsFilesTest, UpgradeKeepsOnlyFilesOfMoreThanTenBytes) {
  const TDateTime serverDate = EncodeDateTime(2023, 5, 6, 7, 8, 10);
  WriteFile(Area("M", "ten.bin"), "0123456789");
  WriteFile(Area("M", "eleven.bin"), "0123456789A");
  ASSERT_TRUE(SetFileDate(Area("M", "eleven.bin"), serverDate));
  WriteFile(Local("ten.bin"), "the file the school had");
  WriteFile(Local("zero.bin"), "");

  // Doubled backslashes between the parts read as single ones.
  std::string doubled;
  for (char c : zLocal) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
  EXPECT_TRUE(zComms.UpgradeFile('M', doubled + "\\\\eleven.bin"));
  EXPECT_EQ(ReadFile(Local("eleven.bin")), "0123456789A");
  EXPECT_DOUBLE_EQ(GetFileDate(Local("eleven.bin")), serverDate);
  std::string single = testutil::kOnWindows ? Local("eleven.bin") : zLocal + "\\eleven.bin";
  EXPECT_NE(LogText().find("Upgrading File \"M\" " + single), std::string::npos);

  EXPECT_FALSE(zComms.UpgradeFile('M', Local("ten.bin")));
  EXPECT_EQ(ReadFile(Local("ten.bin")), "the file the school had");
  EXPECT_NE(LogText().find("File did NOT download"), std::string::npos);

  EXPECT_FALSE(zComms.UpgradeFile('M', Local("none.bin")));
  EXPECT_NE(LogText().find("Could NOT upgrade : " + Local("none.bin")), std::string::npos);

  // The server does not know zero.bin, so its version is empty and its size (never read) 0:
  // the empty local file counts as current. Any other size is fetched again.
  gSim->ClearRequests();
  EXPECT_TRUE(zComms.UpgradeFile('M', Local("zero.bin")));
  EXPECT_TRUE(zComms.UpgradeFile('M', Local("eleven.bin")));
  EXPECT_EQ(Commands("fileget"), std::vector<std::string>{"/fileget?sft=M|file=eleven.bin"});
  EXPECT_EQ(NamesIn(zLocal), (std::vector<std::string>{"eleven.bin", "ten.bin", "zero.bin"}));
}

TEST_F(CommsFilesTest, PhotosAndCoversComeFromTheAreaTheAnswerNames) {
  WriteFile(Area("P", "p5.jpg"), "photo five");
  WriteFile(Area("M", "p6.jpg"), "photo six");
  EXPECT_EQ(zComms.UpdatePhoto(5), Local("p5.jpg"));  // "sft" PX: area P
  EXPECT_EQ(ReadFile(Local("p5.jpg")), "photo five");
  EXPECT_EQ(zComms.UpdatePhoto(6), Local("p6.jpg"));  // no "sft": area M
  EXPECT_EQ(ReadFile(Local("p6.jpg")), "photo six");
  // The cover's name has a folder, which lvsim does not serve; the result is where it would land.
  EXPECT_EQ(zComms.UpdateCover(5, "0140447938"), Local("c5.jpg"));
  EXPECT_EQ(zComms.UpdatePhoto(99), Local(""));  // nothing known: area M, no name, nothing fetched
  EXPECT_EQ(gSim->Targets(),
            (std::vector<std::string>{"/photo?id=5", "/fileget?sft=P|file=p5.jpg", "/photo?id=6",
                                      "/fileget?sft=M|file=p6.jpg", "/cover?id=5&ISBN=0140447938",
                                      "/fileget?sft=P|file=Covers%5Cc5.jpg", "/photo?id=99", "/fileget?sft=M|file="}));
  EXPECT_EQ(NamesIn(zLocal), (std::vector<std::string>{"p5.jpg", "p6.jpg"}));
}

TEST_F(CommsFilesTest, FileOperationsAgainstAFailingServer) {
  WriteFile(Area("M", "a.txt"), "hello");
  struct TCase {
    const char* Fault;
    bool Listed;    // FileList: the server answered with a body
    bool Throws;    // a download raises
  };
  const TCase cases[] = {
      {"empty", false, false}, {"notxml", true, false}, {"status:500", false, true}, {"drop", false, true},
      {"huge:40", false, false}, {"elements", true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Fault);
    TLVsim sim({"--fault", c.Fault, "--file-area", "M=" + Area("M")});
    ASSERT_TRUE(sim.Started()) << sim.Output();
    zInfo.SetXMLport(static_cast<uint16_t>(sim.Port()));
    int64_t size = 3;
    std::string ver;
    TDateTime dt = 1;
    EXPECT_FALSE(zComms.FileInfo('M', "a.txt", size, ver, dt));
    TFolderInfo fi;
    fi.AddFile(true, "stale", "", 1, 1);
    EXPECT_EQ(zComms.FileList('M', fi), c.Listed);
    EXPECT_EQ(fi.FileCount(), 0);
    if (std::string(c.Fault) == "huge:40") continue;  // a body of 40 MB is a file like any other
    if (c.Throws) {
      EXPECT_THROW(zComms.DownloadFile('M', "a.txt", zLocal), ELVException);
    } else {
      EXPECT_NO_THROW(zComms.DownloadFile('M', "a.txt", zLocal));
    }
  }
  // Only the server that sent a body (not XML, but a body) left a file.
  EXPECT_EQ(NamesIn(zLocal), std::vector<std::string>{"a.txt"});
}

// ---- the folder update thread ----

// Runs a folder update thread to its end.
void RunUpdate(const TLVsim& sim, char area, const std::string& folder, const std::string& spec, bool sync,
               bool force) {
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  TFolderUpdateThread::Create(sim.Address(), static_cast<uint16_t>(sim.Port()), area, folder, spec, sync, force,
                              [&] { done.set_value(); });
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(120)), std::future_status::ready);
}

// The milliseconds between each fileget request and the request before it.
std::vector<int64_t> GapsBeforeDownloads(const TLVsim& sim) {
  std::vector<int64_t> gaps;
  TXMLDocument doc = sim.Requests();
  int64_t last = -1;
  for (TXMLNode r : XMLroot(doc).children("request")) {
    int64_t ms = XMLgetAttrInt64(r, "ms", 0);
    if (XMLgetAttr(r, "command", "") == "fileget") gaps.push_back(ms - last);
    last = ms;
  }
  return gaps;
}

TEST_F(CommsFilesTest, UpdateFetchesMissingAndResizedFilesAndDeletesOnlyMatchingOnes) {
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"a.jpg", "same5"}, {"b.jpg", "seven.."}, {"C.JPG", "nine....."}, {"d.jpg", "new"}, {"e.jpg", "eee"}})
    WriteFile(Area("U", name), bytes);
  WriteFile(Local("a.jpg"), "SAME5");  // same size, other content and date: left alone
  ASSERT_TRUE(SetFileDate(Local("a.jpg"), EncodeDateTime(2001, 1, 1)));
  WriteFile(Local("b.jpg"), "old");        // another size: fetched
  WriteFile(Local("c.jpg"), "NINE.....");  // the same name in other letters, the same size
  WriteFile(Local("old.jpg"), "gone");     // no longer listed: deleted
  WriteFile(Local("keep.txt"), "kept");    // outside the pattern: never compared, never deleted
  fs::create_directory(PathOf(Local("e.jpg")));  // cannot be replaced

  RunUpdate(*gSim, 'U', zLocal + "/", "*.jpg", true, false);
  EXPECT_EQ(NamesIn(zLocal), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "keep.txt"}));
  EXPECT_EQ(ReadFile(Local("a.jpg")), "SAME5");
  EXPECT_EQ(ReadFile(Local("b.jpg")), "seven..");
  EXPECT_EQ(ReadFile(Local("c.jpg")), "NINE.....");
  EXPECT_EQ(ReadFile(Local("d.jpg")), "new") << "fetched although e.jpg failed";

  std::vector<std::string> lists = Commands("filelist"), gets = Commands("fileget");
  EXPECT_EQ(lists, std::vector<std::string>{"/filelist?sft=U&spec=*.jpg"});
  std::sort(gets.begin(), gets.end());
  EXPECT_EQ(gets, (std::vector<std::string>{"/fileget?sft=U|file=b.jpg", "/fileget?sft=U|file=d.jpg",
                                            "/fileget?sft=U|file=e.jpg"}));
  for (int64_t gap : GapsBeforeDownloads(*gSim)) EXPECT_GE(gap, 950) << "each download waits a second";
}

TEST_F(CommsFilesTest, ForcedUpdateFetchesEveryListedFile) {
  WriteFile(Area("U", "a.jpg"), "server a");
  WriteFile(Area("U", "b.jpg"), "server b");
  WriteFile(Local("a.jpg"), "local a!");  // same size
  WriteFile(Local("b.jpg"), "server b");  // the same file
  WriteFile(Local("x.jpg"), "not listed");

  RunUpdate(*gSim, 'U', zLocal, "*.*", false, true);
  EXPECT_EQ(ReadFile(Local("a.jpg")), "server a");
  EXPECT_EQ(Commands("fileget").size(), 2u);
  EXPECT_EQ(ReadFile(Local("x.jpg")), "not listed") << "without synchronisation nothing is deleted";
  std::vector<int64_t> gaps = GapsBeforeDownloads(*gSim);
  ASSERT_EQ(gaps.size(), 2u);
  for (int64_t gap : gaps) EXPECT_GE(gap, 950);
}

TEST_F(CommsFilesTest, AnUpdateWithoutAListDeletesNothing) {
  WriteFile(Local("a.jpg"), "mine");
  WriteFile(Local("b.jpg"), "mine too");
  // No server; a server whose area is empty; a server that answers no XML.
  TLVsim notxml({"--fault", "notxml"});
  ASSERT_TRUE(notxml.Started()) << notxml.Output();
  RunUpdate(*gSim, 'U', zLocal, "*.jpg", true, false);
  RunUpdate(notxml, 'U', zLocal, "*.jpg", true, true);
  std::promise<void> done;
  TFolderUpdateThread::Create("127.0.0.1", static_cast<uint16_t>(testutil::FreePort()), 'U', zLocal, "*.jpg", true,
                              true, [&] { done.set_value(); });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(NamesIn(zLocal), (std::vector<std::string>{"a.jpg", "b.jpg"}));

  // A missing local folder, and a listed name that is blank, end nothing badly.
  RunUpdate(*gSim, 'B', Local("missing"), "*.jpg", true, true);
  EXPECT_EQ(Commands("fileget"), std::vector<std::string>{"/fileget?sft=B|file=x.jpg"}) << "the blank name is skipped";
}

TEST_F(CommsFilesTest, UpgradeFolderStartsTheThreadUnlessOnTheServer) {
  WriteFile(Area("U", "a.jpg"), "server a");
  std::promise<void> done;
  std::future<void> ended = done.get_future();
  EXPECT_TRUE(zComms.UpgradeFolder('U', zLocal, "*.jpg", false, [&] { done.set_value(); }));
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(ReadFile(Local("a.jpg")), "server a");

  RunningOnServer = true;
  gSim->ClearRequests();
  EXPECT_FALSE(zComms.UpgradeFolder('U', zLocal, "*.jpg", true, [] { ADD_FAILURE() << "no thread wanted"; }));
  EXPECT_TRUE(gSim->Targets().empty());
}

}  // namespace
