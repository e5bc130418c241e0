// The GTK window on a virtual X display: the window runs in this program on the GTK loop of the
// main thread, a script thread gives it real input with xdotool and reads its widgets back on the
// GTK thread. The real program is started once too.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <iostream>
#include <thread>

#include "common/lcAppState.h"
#include "common/lcINI.h"
#include "common/lcSystemInfo.h"
#include "common/lcVersionInfo.h"
#include "manager/gtk/lvGtkDVCmgrWindow.h"
#include "platform/PlatformSpawn.h"
#include "platform/PlatformSystem.h"
#include "server/lvSvrInfo.h"
#include "server/lvVars.h"
#include "tests/TestUtil.h"
// Last: Xlib's macros (Status, None, Bool …) would clash with names in the headers above.
#include <gdk/gdkx.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using C = TDVCmgrControl;

// xdotool's output; a search that finds nothing ends with status 1, which only mustSucceed fails.
std::string Xdotool(const std::vector<std::string>& args, bool mustSucceed = true) {
  // A failed start is reported and gives an empty output; the exit status is checked only when
  // mustSucceed is set.
  std::string error;
  auto p = platform::TChildProcess::Start("/usr/bin/xdotool", args, error);
  EXPECT_TRUE(p) << error;
  if (!p) return {};
  // Waits up to 20 s for xdotool to end; the output is returned even when the status is not
  // checked, so an empty search result reads as no match.
  auto status = p->Wait(20s);
  if (mustSucceed) {
    EXPECT_EQ(status, 0) << p->Output();
  }
  return p->Output();
}

// Polls every 50 ms until test is true; test runs at least once, and false is returned only after
// a failed test found the limit passed.
bool WaitUntil(const std::function<bool()>& test, std::chrono::milliseconds limit = 10s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!test()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Runs f on the GTK thread and gives its result; the nested loop of a modal dialog runs it too.
template <class F>
auto OnGtk(F f) -> decltype(f()) {
  using R = decltype(f());
  // The wrapper is a plain function with no captures, so the task goes in as user data;
  // result.get() blocks until the loop has run it, which keeps the task on this stack alive long
  // enough.
  std::packaged_task<R()> task(std::move(f));
  auto result = task.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer t) -> gboolean {
        (*static_cast<std::packaged_task<R()>*>(t))();
        return G_SOURCE_REMOVE;
      },
      &task);
  return result.get();
}

// Runs the script on a thread of its own while this thread runs the GTK loop.
void RunScript(const std::function<void()>& script) {
  // The main thread turns the GTK loop, each iteration blocking for events, until the script sets
  // done; g_main_context_wakeup breaks the last blocking wait so the loop sees done.
  std::atomic<bool> done{false};
  std::thread t([&] {
    script();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  t.join();
}

TRGB ToRGB(const GdkRGBA& c) {
  // Each component, from 0 to 1, is scaled to 0–255 and rounded, e.g. 0.5 gives lround(127.5) =
  // 128.
  return {uint8_t(std::lround(c.red * 255)), uint8_t(std::lround(c.green * 255)), uint8_t(std::lround(c.blue * 255))};
}

class DVCmgrGtkWindow : public testing::Test {
 protected:
  // gtk_init_check fails without an X display, and then every test in the suite stops here.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }

  // Settings, the app data folder and an existing data file go in the temporary folder.
  void SetUp() override {
    zSaved = {AddinINIFile, ProgramINIFile, UserAppDataFolder};
    AddinINIFile = zDir.File("LV8_Addin.ini");
    UserAppDataFolder = zDir.Path().string();
    zDataFile = zDir.File("catalogue.xml");
    testutil::WriteFile(zDataFile, "<dvcexport/>");
    // The status helper always answers 1 with "Stopped"; the start helper runs on the GTK thread
    // and counts its calls in zStarts, which is atomic because the script thread reads it.
    zWindow = std::make_unique<TGtkDVCmgrWindow>(TDVCmgrServices{
        [this](const std::string&, const std::string&, std::string& text) {
          text = "Stopped";
          return uint32_t(1);
        },
        [this](const std::string&, const std::string&) {
          ++zStarts;
          return true;
        }});
    zWindow->Open();
  }
  void TearDown() override {
    // The window goes first, then pending GTK events are drained with non-blocking iterations, so
    // none of them runs after the settings paths are restored.
    zWindow.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    AddinINIFile = zSaved[0];
    ProgramINIFile = zSaved[1];
    UserAppDataFolder = zSaved[2];
  }

  GtkWidget* W(C c) const { return zWindow->Widget(c); }
  std::string Stored(const char* key) { return TINI(AddinINIFile).ReadString("LV8_DVCservice", key, "<missing>"); }
  // Widgets are read on the GTK thread, and the text is copied into a std::string because the
  // label or entry keeps its own text.
  std::string Label(C c) {
    return OnGtk([&] { return std::string(gtk_label_get_text(GTK_LABEL(W(c)))); });
  }
  std::string Entry(C c) {
    return OnGtk([&] { return std::string(gtk_entry_get_text(GTK_ENTRY(W(c)))); });
  }
  TRGB Background(GtkWidget* w) {
    return OnGtk([&] {
      GdkRGBA* c = nullptr;
      GtkStyleContext* ctx = gtk_widget_get_style_context(w);
      // gtk_style_context_get hands back a new GdkRGBA, freed once it is converted.
      gtk_style_context_get(ctx, gtk_style_context_get_state(ctx), "background-color", &c, nullptr);
      TRGB rgb = ToRGB(*c);
      gdk_rgba_free(c);
      return rgb;
    });
  }
  TRGB Foreground(C c) {
    return OnGtk([&] {
      GdkRGBA rgba;
      GtkStyleContext* ctx = gtk_widget_get_style_context(W(c));
      gtk_style_context_get_color(ctx, gtk_style_context_get_state(ctx), &rgba);
      return ToRGB(rgba);
    });
  }
  // Face, weight, slant and height in pixels, as the style gives them to the widget.
  std::string Font(C c) {
    return OnGtk([&] {
      PangoFontDescription* f = nullptr;
      GtkStyleContext* ctx = gtk_widget_get_style_context(W(c));
      gtk_style_context_get(ctx, gtk_style_context_get_state(ctx), "font", &f, nullptr);
      double size = double(pango_font_description_get_size(f)) / PANGO_SCALE;
      // A size in points becomes pixels at 96 dpi, e.g. 12 pt × 96 / 72 = 16 px; bold means a
      // weight at PANGO_WEIGHT_BOLD or above.
      if (!pango_font_description_get_size_is_absolute(f)) size = size * 96 / 72;  // points at 96 dpi
      std::string text = std::string(pango_font_description_get_family(f)) +
                         (pango_font_description_get_weight(f) >= PANGO_WEIGHT_BOLD ? " bold" : "") +
                         (pango_font_description_get_style(f) == PANGO_STYLE_ITALIC ? " italic" : "") + " " +
                         std::to_string(std::lround(size)) + "px";
      pango_font_description_free(f);
      return text;
    });
  }
  GtkWidget* Focus() {
    return OnGtk([&] { return gtk_window_get_focus(GTK_WINDOW(zWindow->Window())); });
  }
  // The X window id as a decimal string, which is the form xdotool takes.
  static std::string XidOf(GtkWidget* toplevel) {
    return OnGtk([&] { return std::to_string(gdk_x11_window_get_xid(gtk_widget_get_window(toplevel))); });
  }

  // Real input: the pointer moved onto the widget and clicked, the window given the X focus.
  void Click(C c) {
    // The widget's centre in screen coordinates is window origin plus widget offset plus half its
    // size, e.g. origin (100, 50), offset (10, 20) and size 80×24 give (150, 82).
    auto [x, y] = OnGtk([&] {
      gint ox = 0, oy = 0, wx = 0, wy = 0;
      gdk_window_get_origin(gtk_widget_get_window(zWindow->Window()), &ox, &oy);
      gtk_widget_translate_coordinates(W(c), zWindow->Window(), 0, 0, &wx, &wy);
      return std::pair{ox + wx + gtk_widget_get_allocated_width(W(c)) / 2,
                       oy + wy + gtk_widget_get_allocated_height(W(c)) / 2};
    });
    // The window gets the X focus with --sync before the click, so the click and any keys after it
    // go to this window.
    Xdotool({"windowfocus", "--sync", XidOf(zWindow->Window())});
    Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
  }
  void Type(C edit, const std::string& text) {
    Click(edit);
    // ctrl+a selects the present text so that typing replaces it; an empty text is made by
    // deleting the selection.
    Xdotool({"key", "ctrl+a"});
    if (text.empty()) {
      Xdotool({"key", "Delete"});
    } else {
      // "--" keeps a text that starts with '-' from being read as an option.
      Xdotool({"type", "--delay", "15", "--", text});
    }
    // Waits until the entry holds exactly the typed text, so the change handlers have run before
    // the caller reads the settings file.
    EXPECT_TRUE(WaitUntil([&] { return Entry(edit) == text; }, 5s)) << Entry(edit);
  }
  // The window's modal dialogs, read and answered with the keyboard until none comes.
  std::vector<std::string> AnswerMessages() {
    // Each pass waits up to 1.5 s for a mapped message dialog, and none ends the loop with the
    // texts so far. A found dialog's text is read and its title checked, then Return answers it.
    // The loop waits until that dialog is gone or unmapped before looking again, so no dialog is
    // read twice.
    std::vector<std::string> texts;
    for (;;) {
      GtkWidget* box = nullptr;
      WaitUntil(
          [&] {
            box = OnGtk([] {
              GtkWidget* found = nullptr;
              GList* all = gtk_window_list_toplevels();
              for (GList* l = all; l; l = l->next)
                if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                  found = GTK_WIDGET(l->data);
              g_list_free(all);
              return found;
            });
            return box != nullptr;
          },
          1500ms);
      if (!box) return texts;
      texts.push_back(OnGtk([&] {
        gchar* t = nullptr;
        g_object_get(box, "text", &t, nullptr);
        std::string s = t ? t : "";
        g_free(t);
        EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(box))), kDVCmgrApplicationTitle);
        return s;
      }));
      Xdotool({"windowfocus", "--sync", XidOf(box)});
      Xdotool({"key", "Return"});
      EXPECT_TRUE(WaitUntil([&] { return !OnGtk([&] { return GTK_IS_WIDGET(box) && gtk_widget_get_mapped(box); }); }));
    }
  }

  testutil::TTempDir zDir;
  std::vector<std::string> zSaved;
  std::string zDataFile;
  TVersionInfo zVersion;
  TScopedProcessWide<TVersionInfo> zVersionInstall{zVersion};
  TAppState zState{amWinGUI, umUser};
  TScopedProcessWide<TAppState> zStateInstall{zState};
  TSvrInfo zSvrInfo;
  TScopedProcessWide<TSvrInfo> zSvrInfoInstall{zSvrInfo};
  std::atomic<int> zStarts{0};
  std::unique_ptr<TGtkDVCmgrWindow> zWindow;
};

TEST_F(DVCmgrGtkWindow, FirstRunShowsTheLayoutWithItsColoursFontsAndTabOrder) {
  RunScript([&] {
    EXPECT_EQ(OnGtk([&] { return std::string(gtk_window_get_title(GTK_WINDOW(zWindow->Window()))); }),
              AppVersionInfo().Caption());
    // The allocated size of the window must match the design's client size.
    EXPECT_EQ(OnGtk([&] {
                return std::pair{gtk_widget_get_allocated_width(zWindow->Window()),
                                 gtk_widget_get_allocated_height(zWindow->Window())};
              }),
              std::pair(kDVCmgrClientWidth, kDVCmgrClientHeight));
    EXPECT_EQ(Entry(C::E_Name), "LV8_DVCservice");
    EXPECT_EQ(Entry(C::E_Port), "16004");
    EXPECT_EQ(Label(C::L_XMLfile), "");
    EXPECT_EQ(testutil::ReadFile(AddinINIFile),
              "[LV8_DVCservice]\r\nCycle=15\r\nName=LV8_DVCservice\r\nPort=16004\r\nDataFile=\r\n");
    // Text and colour of each label come from DVCmgrSpec, so the window must follow that table.
    for (C c : {C::Label7, C::Label9, C::Label5, C::E_PortLabel, C::Label3, C::E_NameLabel}) {
      const TDVCmgrControlSpec& s = DVCmgrSpec(c);
      EXPECT_EQ(Label(c), s.Text) << s.Name;
      EXPECT_EQ(Foreground(c), s.Colour) << s.Name;
    }
    EXPECT_EQ(Font(C::Label7), "Arial bold 16px");
    EXPECT_EQ(Font(C::Label3), "Arial italic 11px");
    EXPECT_EQ(Font(C::L_XMLfile), "Arial bold 12px");
    EXPECT_EQ(Font(C::E_Port), "Arial 11px");
    EXPECT_EQ(Background(zWindow->Window()), (TRGB{255, 255, 225}));
    EXPECT_EQ(Background(W(C::E_Port)), kValidColour);
    EXPECT_EQ(OnGtk([&] { return std::string(gtk_widget_get_tooltip_text(W(C::B_Start))); }),
              "Saves the settings and restart the Engine");

    // The design text shows first, and the first tick replaces it with the helper's "Stopped"
    // within 5 s.
    EXPECT_EQ(Label(C::Label1), "Checking Service Status ...");
    EXPECT_TRUE(WaitUntil([&] { return Label(C::Label1) == "\"DVC\" is Stopped"; }, 5s)) << Label(C::Label1);
    EXPECT_EQ(Foreground(C::Label1), kMaroon);

    // Focus starts on B_XMLfile; Tab then visits E_Name, E_Port and B_Start and comes back to
    // B_XMLfile.
    EXPECT_EQ(Focus(), W(C::B_XMLfile));
    Xdotool({"windowfocus", "--sync", XidOf(zWindow->Window())});
    for (C next : {C::E_Name, C::E_Port, C::B_Start, C::B_XMLfile}) {
      Xdotool({"key", "Tab"});
      EXPECT_TRUE(WaitUntil([&] { return Focus() == W(next); }, 3s)) << DVCmgrSpec(next).Name;
    }
  });
}

TEST_F(DVCmgrGtkWindow, TypingIsCheckedAndStartReportsEachProblemOrRestarts) {
  RunScript([&] {
    // Port 0 turns the edit the invalid colour and leaves the stored 16004 in place.
    Type(C::E_Port, "0");
    EXPECT_EQ(Background(W(C::E_Port)), kInvalidColour);
    EXPECT_EQ(Stored("Port"), "16004");
    Type(C::E_Port, "70000");
    EXPECT_EQ(Background(W(C::E_Port)), kValidColour);
    EXPECT_EQ(Stored("Port"), "70000");
    Type(C::E_Name, "");
    EXPECT_EQ(Background(W(C::E_Name)), kInvalidColour);
    EXPECT_EQ(Stored("Name"), "LV8_DVCservice");
    // The port is left as "port", so with no data file and an empty name, Start meets all three
    // problems.
    Type(C::E_Port, "port");

    Click(C::B_Start);
    EXPECT_EQ(AnswerMessages(), (std::vector<std::string>{"Save cancelled : Data file missing",
                                                           "Save cancelled : \"Display Name\" NOT assigned",
                                                           "Save cancelled : \"PORT\" NOT valid"}));
    EXPECT_EQ(zStarts, 0);

    // The data file from the open dialog, its path typed into the location entry.
    Click(C::B_XMLfile);
    // The chooser is found the same way AnswerMessages finds message dialogs: the mapped one among
    // the toplevels.
    GtkWidget* chooser = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      chooser = OnGtk([] {
        GtkWidget* found = nullptr;
        GList* all = gtk_window_list_toplevels();
        for (GList* l = all; l; l = l->next)
          if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
        g_list_free(all);
        return found;
      });
      return chooser != nullptr;
    }));
    // The chooser opens in UserAppDataFolder, as SetUp set it.
    EXPECT_EQ(OnGtk([&] { return std::string(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser))); }),
              UserAppDataFolder);
    Xdotool({"windowfocus", "--sync", XidOf(chooser)});
    // ctrl+l opens the location entry, so a whole path can be typed and confirmed with Return.
    Xdotool({"key", "ctrl+l"});
    Xdotool({"type", "--delay", "10", zDataFile});
    Xdotool({"key", "Return"});
    // Picking an existing file shows it in the label and stores it as DataFile.
    EXPECT_TRUE(WaitUntil([&] { return Label(C::L_XMLfile) == zDataFile; })) << Label(C::L_XMLfile);
    EXPECT_EQ(Stored("DataFile"), zDataFile);

    Type(C::E_Name, "Videos");
    Type(C::E_Port, "17105");
    Click(C::B_Start);
    EXPECT_TRUE(WaitUntil([&] { return Label(C::Label1) == "\"DVC\" started"; })) << Label(C::Label1);
    EXPECT_EQ(zStarts, 1);
    EXPECT_TRUE(AnswerMessages().empty());
    // After the start the timer runs again, and the next tick brings back the helper's "Stopped".
    EXPECT_TRUE(WaitUntil([&] { return Label(C::Label1) == "\"DVC\" is Stopped"; }, 5s)) << "the timer runs again";
  });
}

// The program itself: its window comes up on the display and writes the first-run settings.
TEST(DVCmgrGtkProgram, OpensItsWindowAndWritesTheDefaults) {
  testutil::TTempDir dir;
  const std::string root = testutil::Utf8(dir.Path());
  // The three folders the program looks up point into the temporary folder, so its settings land
  // below root; they are cleared at the end.
  for (auto [var, sub] : {std::pair{"PROGRAMFILES", "/programs"}, {"PROGRAMDATA", "/data"}, {"APPDATA", "/appdata"}})
    platform::SetEnvVar(var, root + sub);
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  auto program = platform::TChildProcess::Start(LV_MANAGER_PATH, {}, error);
  ASSERT_TRUE(program) << error;
  const std::string caption = TVersionInfo(LV_MANAGER_PATH).Caption();
  std::string windows;
  // xdotool search prints one window id per line and exits with status 1 and no output when
  // nothing matches, so its status is not checked and an empty output means wait on.
  EXPECT_TRUE(WaitUntil([&] { return !(windows = Xdotool({"search", "--onlyvisible", "--name", "^Lorvane v"}, false)).empty(); }, 20s))
      << program->Output();
  std::cout << "window on the screen "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
            << " ms after the start\n";
  if (!windows.empty()) {
    // Only the first id found is checked, and getwindowname ends its output with a newline.
    EXPECT_EQ(Xdotool({"getwindowname", windows.substr(0, windows.find('\n'))}), caption + "\n");
  }
  const std::string ini = root + "/data/Lorvane/v8/Server/LV8_Addin.ini";
  EXPECT_TRUE(WaitUntil([&] { return TINI(ini).ReadString("LV8_DVCservice", "DataFile", "<none>") == ""; }));
  EXPECT_EQ(testutil::ReadFile(ini), "[LV8_DVCservice]\r\nCycle=15\r\nName=LV8_DVCservice\r\nPort=16004\r\nDataFile=\r\n");
  program->Kill();
  for (const char* var : {"PROGRAMFILES", "PROGRAMDATA", "APPDATA"}) platform::SetEnvVar(var, "");
}

}  // namespace
