#pragma once
// The manager's window in GTK 3: the controls of the layout placed in a GtkFixed, colours and
// fonts from one style sheet, a GLib timeout for Timer1. The window tests drive it in-process,
// so its widgets are reachable from here.
#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <string>

#include "manager/LV8_DVCmgrLayout.h"
#include "manager/LV8_DVCmgr_main.h"

class TGtkDVCmgrWindow final : public TDVCmgrView {
 public:
  // gtk_init must have run.
  explicit TGtkDVCmgrWindow(const TDVCmgrServices& services);
  ~TGtkDVCmgrWindow() override;
  TGtkDVCmgrWindow(const TGtkDVCmgrWindow&) = delete;
  TGtkDVCmgrWindow& operator=(const TGtkDVCmgrWindow&) = delete;

  // Makes the window and its controls, runs FormCreate and FormShow and shows it.
  void Open();
  GtkWidget* Window() const { return zWindow; }
  GtkWidget* Widget(TDVCmgrControl id) const { return zWidgets[static_cast<size_t>(id)]; }
  // Called once the window has been closed (after FormClose and FormDestroy).
  std::function<void()> OnClosed;

  // TDVCmgrView
  void SetCaption(const std::string& text) override;
  std::string EditText(TDVCmgrEdit edit) const override;
  void SetEditText(TDVCmgrEdit edit, const std::string& text) override;
  TEditFlag EditFlag(TDVCmgrEdit edit) const override { return zFlags[static_cast<size_t>(edit)]; }
  void SetEditFlag(TDVCmgrEdit edit, TEditFlag flag) override;
  std::string LabelText(TDVCmgrLabel label) const override;
  void SetLabelText(TDVCmgrLabel label, const std::string& text) override;
  void ShowMessage(const std::string& text) override;
  void SetOpenDialog(const std::string& initialFolder, const std::string& defaultExt) override;
  std::optional<std::string> ExecuteOpenDialog() override;
  void SetTimerEnabled(bool on) override;

 private:
  static gboolean OnTimer(gpointer self) noexcept;
  static void OnClicked(GtkButton* button, gpointer self) noexcept;
  static void OnChanged(GtkEditable* edit, gpointer self) noexcept;
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) noexcept;
  static void OnDestroy(GtkWidget*, gpointer self) noexcept;

  GtkWidget* EditWidget(TDVCmgrEdit e) const;
  GtkWidget* LabelWidget(TDVCmgrLabel l) const;

  TfrmDVCmgr zForm;
  GtkWidget* zWindow = nullptr;
  std::array<GtkWidget*, kDVCmgrControls.size()> zWidgets{};
  std::array<gulong, 2> zChangeHandlers{};
  std::array<TEditFlag, 2> zFlags{TEditFlag::Ordinary, TEditFlag::Ordinary};
  guint zTimer = 0;
  std::string zDialogFolder;
};
