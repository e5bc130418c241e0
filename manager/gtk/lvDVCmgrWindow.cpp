/*
 * Builds the manager window with GTK 3 from the layout table and serves as the view of the
 * TfrmDVCmgr form it owns. Each control becomes one widget, placed in a GtkFixed at its computed
 * box and styled by one screen-wide CSS sheet keyed on widget names. Signal and timer callbacks
 * receive the window object as user data and send each event through the form's Handle. Open has
 * to fill zWidgets before FormCreate and FormShow run, because both reach the widgets through the
 * view. RunDVCmgrWindow runs the GTK main loop until the window's destroy signal quits it.
 */
#include "manager/lvDVCmgrWindow.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <utility>

#include "manager/gtk/lvGtkDVCmgrWindow.h"

namespace {

// GTK's own tooltips are dark in the usual themes; the window takes the classic tooltip yellow
// the Windows window shows.
constexpr TRGB kTooltipBackground{255, 255, 225};
// The border-color rule at 613 lists top, right, bottom and left. The light colour therefore goes
// on the top and left edges and the shadow on the right and bottom, so each panel looks raised.
constexpr TRGB kBevelLight{255, 255, 255};
constexpr TRGB kBevelShadow{160, 160, 160};

// "#RRGGBB" is 7 characters plus the terminator, and each byte always gives exactly two hex
// digits, so nothing is cut off.
std::string Css(TRGB c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02X%02X%02X", c.R, c.G, c.B);
  return s;
}

// FontCss(12, true, false) gives "font: 12px Arial;" with "bold " before the size. The font
// shorthand needs style and weight ahead of size and family.
std::string FontCss(int height, bool bold, bool italic) {
  return std::string("font: ") + (italic ? "italic " : "") + (bold ? "bold " : "") + std::to_string(height) + "px " +
         kDVCmgrFontFace + ";";
}

// One style sheet for the whole window: the layout's fonts and colours by widget name, the edits'
// validity flags as classes, and the themes' paddings taken out so the designed sizes hold.
std::string StyleSheet() {
  std::string css = "#TfrmDVCmgr { background-color: " + Css(kTooltipBackground) + "; " +
                    FontCss(kDVCmgrFontHeight, false, false) + " }\n";
  css += "#TfrmDVCmgr .panel { border-style: solid; border-width: 1px; border-color: " + Css(kBevelLight) + " " +
         Css(kBevelShadow) + " " + Css(kBevelShadow) + " " + Css(kBevelLight) + "; }\n";
  // Flags change at once: a fading colour would read as neither.
  css += "#TfrmDVCmgr * { transition: none; }\n";
  css += "#TfrmDVCmgr button { min-height: 0; min-width: 0; padding: 0 4px; }\n";
  css += "#TfrmDVCmgr entry { min-height: 0; padding: 0 3px; border-radius: 0; }\n";
  // Themes can paint a background image over the colour, which would hide the flag, so the image
  // is removed.
  css += "#TfrmDVCmgr entry.valid { background-image: none; background-color: " + Css(kValidColour) + "; }\n";
  css += "#TfrmDVCmgr entry.invalid { background-image: none; background-color: " + Css(kInvalidColour) + "; }\n";
  // Each rule selects its widget by the name Open gives it from the table. Panels carry no text
  // and get no rule, and controls without HasColour keep the theme's text colour.
  for (const auto& s : kDVCmgrControls) {
    if (s.Kind == TDVCmgrKind::Panel) continue;
    css += std::string("#") + s.Name + " { " + FontCss(s.FontHeight, s.Bold, s.Italic);
    if (s.HasColour) css += " color: " + Css(s.Colour) + ";";
    css += " }\n";
  }
  return css;
}

// The provider is added for the whole screen at application priority, so its rules win over the
// theme's. The screen keeps its own reference, so dropping ours here does not remove the sheet.
void InstallStyleSheet() {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, StyleSheet().c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// The pixbuf has alpha at 8 bits, so each pixel is 4 bytes in R, G, B, A order, and rows advance
// by the rowstride. A 0 pixel comes out with alpha 0. The caller receives the pixbuf's one
// reference.
GdkPixbuf* SaveGlyphPixbuf() {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kSaveGlyphSize, kSaveGlyphSize);
  guchar* pixels = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  const TSaveGlyph& g = SaveGlyph();
  for (int y = 0; y < kSaveGlyphSize; ++y)
    for (int x = 0; x < kSaveGlyphSize; ++x) {
      const uint32_t p = g[size_t(y * kSaveGlyphSize + x)];
      guchar* out = pixels + y * stride + x * 4;
      out[0] = guchar(p >> 16);
      out[1] = guchar(p >> 8);
      out[2] = guchar(p);
      out[3] = guchar(p >> 24);
    }
  return pb;
}

// The height of one line of the control's font.
int LineHeight(int fontHeight) { return static_cast<int>(std::ceil(fontHeight * 1.2)) + 1; }

}  // namespace

// The form only stores the view reference here, so no view method runs before Open creates the
// widgets.
TGtkDVCmgrWindow::TGtkDVCmgrWindow(const TDVCmgrServices& services) : zForm(*this, services) {}

// Removing the timer stops OnTimer from reaching a destroyed object. Disconnecting this object's
// handlers keeps OnDestroy from running during the destroy below. After a normal close, OnDestroy
// has already cleared zWindow and zTimer, so both steps are skipped.
TGtkDVCmgrWindow::~TGtkDVCmgrWindow() {
  if (zTimer) g_source_remove(zTimer);
  if (zWindow) {
    g_signal_handlers_disconnect_by_data(zWindow, this);
    gtk_widget_destroy(zWindow);
  }
}

void TGtkDVCmgrWindow::Open() {
  InstallStyleSheet();
  zWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(zWindow, "TfrmDVCmgr");
  gtk_window_set_title(GTK_WINDOW(zWindow), kDVCmgrDesignCaption);
  gtk_window_set_resizable(GTK_WINDOW(zWindow), FALSE);
  gtk_window_move(GTK_WINDOW(zWindow), kDVCmgrDesignLeft, kDVCmgrDesignTop);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_widget_set_size_request(fixed, kDVCmgrClientWidth, kDVCmgrClientHeight);
  gtk_container_add(GTK_CONTAINER(zWindow), fixed);

  // The table lists panels before the controls inside them, so each panel is put into the GtkFixed
  // ahead of its children.
  for (const auto& s : kDVCmgrControls) {
    GtkWidget* w = nullptr;
    switch (s.Kind) {
      case TDVCmgrKind::Panel:
        w = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_style_context_add_class(gtk_widget_get_style_context(w), "panel");
        break;
      case TDVCmgrKind::BitmapButton: {
        w = gtk_button_new();
        // The image keeps its own hold on the pixbuf, so the reference from SaveGlyphPixbuf is
        // released.
        GdkPixbuf* pb = SaveGlyphPixbuf();
        gtk_button_set_image(GTK_BUTTON(w), gtk_image_new_from_pixbuf(pb));
        g_object_unref(pb);
        g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), this);
        break;
      }
      case TDVCmgrKind::Button:
        w = gtk_button_new_with_label(s.Text);
        g_signal_connect(w, "clicked", G_CALLBACK(OnClicked), this);
        break;
      case TDVCmgrKind::Label:
      case TDVCmgrKind::FullLabel:
      case TDVCmgrKind::WrapLabel:
      case TDVCmgrKind::EditLabel:
        w = gtk_label_new(s.Text);
        // Edit labels are right-aligned so their text ends at the gap before the edit. Wrapped
        // labels start at the top of their box.
        gtk_label_set_xalign(GTK_LABEL(w), s.Kind == TDVCmgrKind::EditLabel ? 1.0f : 0.0f);
        gtk_label_set_yalign(GTK_LABEL(w), s.Kind == TDVCmgrKind::WrapLabel ? 0.0f : 0.5f);
        if (s.Kind == TDVCmgrKind::WrapLabel) gtk_label_set_line_wrap(GTK_LABEL(w), TRUE);
        // The data file's path is shortened in the middle rather than cut off at the edge.
        if (s.Id == TDVCmgrControl::L_XMLfile) gtk_label_set_ellipsize(GTK_LABEL(w), PANGO_ELLIPSIZE_MIDDLE);
        // A wrapped or shortened label would ask for its whole text's width and widen the
        // window: it keeps to about its box (a wrapped one to about 40 characters of its font).
        if (s.Kind == TDVCmgrKind::WrapLabel) gtk_label_set_max_width_chars(GTK_LABEL(w), 40);
        if (s.Id == TDVCmgrControl::L_XMLfile) gtk_label_set_max_width_chars(GTK_LABEL(w), 1);
        break;
      case TDVCmgrKind::Edit: {
        w = gtk_entry_new();
        // One character of natural width lets the size request below set the entry's width,
        // instead of the entry's default width.
        gtk_entry_set_width_chars(GTK_ENTRY(w), 1);
        const size_t e = static_cast<size_t>(s.Id == TDVCmgrControl::E_Name ? TDVCmgrEdit::Name : TDVCmgrEdit::Port);
        // The handler id is kept at the TDVCmgrEdit index so that SetEditText can block exactly
        // this handler.
        zChangeHandlers[e] = g_signal_connect(w, "changed", G_CALLBACK(OnChanged), this);
        break;
      }
    }
    gtk_widget_set_name(w, s.Name);
    if (s.Hint) gtk_widget_set_tooltip_text(w, s.Hint);
    // The control's own font sets its line height. For example, 11 pixels gives ceil(13.2) + 1 =
    // 15.
    const TDVCmgrRect r = DVCmgrClientRect(s, LineHeight(s.FontHeight));
    gtk_widget_set_size_request(w, r.Width, r.Height);
    gtk_fixed_put(GTK_FIXED(fixed), w, r.Left, r.Top);
    zWidgets[static_cast<size_t>(s.Id)] = w;
  }
  // The tab order of the layout.
  GList* chain = nullptr;
  // Tab values are walked from the highest down and each widget is prepended, so the chain ends up
  // ascending: B_XMLfile, E_Name, E_Port, B_Start. Entries with -1 never match.
  for (int tab = static_cast<int>(kDVCmgrControls.size()) - 1; tab >= 0; --tab)
    for (const auto& s : kDVCmgrControls)
      if (s.TabOrder == tab) chain = g_list_prepend(chain, Widget(s.Id));
  // gtk_container_set_focus_chain is deprecated in GTK 3; the macros only silence that warning.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_container_set_focus_chain(GTK_CONTAINER(fixed), chain);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_list_free(chain);

  g_signal_connect(zWindow, "delete-event", G_CALLBACK(OnDelete), this);
  g_signal_connect(zWindow, "destroy", G_CALLBACK(OnDestroy), this);
  // No main loop runs until Open returns, so the first tick comes one full interval after gtk_main
  // starts.
  SetTimerEnabled(true);  // Timer1 runs from the window's creation
  // FormShow may run the change handlers through PutEditText, and these set flags on entries that
  // already exist by now. Handle turns any error into a message box, and Open carries on.
  zForm.Handle(&TfrmDVCmgr::FormCreate);
  zForm.Handle(&TfrmDVCmgr::FormShow);
  gtk_widget_show_all(zWindow);
  gtk_window_set_focus(GTK_WINDOW(zWindow), Widget(TDVCmgrControl::B_XMLfile));
}

// Maps the form's two edits onto their controls in the layout.
GtkWidget* TGtkDVCmgrWindow::EditWidget(TDVCmgrEdit e) const {
  return Widget(e == TDVCmgrEdit::Name ? TDVCmgrControl::E_Name : TDVCmgrControl::E_Port);
}

GtkWidget* TGtkDVCmgrWindow::LabelWidget(TDVCmgrLabel l) const {
  return Widget(l == TDVCmgrLabel::Status ? TDVCmgrControl::Label1 : TDVCmgrControl::L_XMLfile);
}

void TGtkDVCmgrWindow::SetCaption(const std::string& text) { gtk_window_set_title(GTK_WINDOW(zWindow), text.c_str()); }

std::string TGtkDVCmgrWindow::EditText(TDVCmgrEdit edit) const {
  return gtk_entry_get_text(GTK_ENTRY(EditWidget(edit)));
}

// Blocking the stored handler keeps OnChanged from firing. The form runs the change handler itself
// when it puts a value in.
void TGtkDVCmgrWindow::SetEditText(TDVCmgrEdit edit, const std::string& text) {
  GtkWidget* w = EditWidget(edit);
  const gulong handler = zChangeHandlers[static_cast<size_t>(edit)];
  g_signal_handler_block(w, handler);
  gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
  g_signal_handler_unblock(w, handler);
}

void TGtkDVCmgrWindow::SetEditFlag(TDVCmgrEdit edit, TEditFlag flag) {
  // std::exchange stores the new flag and returns the old one, so a repeated flag changes nothing.
  // Both classes are removed first, so at most one is ever set, and Ordinary leaves none, which
  // shows the theme's background.
  if (std::exchange(zFlags[static_cast<size_t>(edit)], flag) == flag) return;
  GtkStyleContext* ctx = gtk_widget_get_style_context(EditWidget(edit));
  gtk_style_context_remove_class(ctx, "valid");
  gtk_style_context_remove_class(ctx, "invalid");
  if (flag != TEditFlag::Ordinary) gtk_style_context_add_class(ctx, flag == TEditFlag::Valid ? "valid" : "invalid");
}

std::string TGtkDVCmgrWindow::LabelText(TDVCmgrLabel label) const {
  return gtk_label_get_text(GTK_LABEL(LabelWidget(label)));
}

void TGtkDVCmgrWindow::SetLabelText(TDVCmgrLabel label, const std::string& text) {
  if (LabelText(label) != text) gtk_label_set_text(GTK_LABEL(LabelWidget(label)), text.c_str());
}

// The "%s" format shows any '%' in the text as it is. gtk_dialog_run returns when OK is pressed or
// the box is closed.
void TGtkDVCmgrWindow::ShowMessage(const std::string& text) {
  GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(zWindow), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), kDVCmgrApplicationTitle);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

void TGtkDVCmgrWindow::SetOpenDialog(const std::string& initialFolder, const std::string&) {
  // GTK's open dialog only returns files that exist, so it has no use for a default extension.
  zDialogFolder = initialFolder;
}

// Returns nothing on cancel, and also when the chooser gives no local filename. The path is copied
// before GTK's string is freed.
std::optional<std::string> TGtkDVCmgrWindow::ExecuteOpenDialog() {
  GtkWidget* d = gtk_file_chooser_dialog_new("Open", GTK_WINDOW(zWindow), GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                             GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  if (!zDialogFolder.empty()) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(d), zDialogFolder.c_str());
  std::optional<std::string> path;
  if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
      path = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(d);
  return path;
}

// The old source is always removed first, so at most one timer exists; zTimer is 0 when there is
// none.
void TGtkDVCmgrWindow::SetTimerEnabled(bool on) {
  if (zTimer) g_source_remove(zTimer);
  zTimer = on ? g_timeout_add(TfrmDVCmgr::kTimerInterval, OnTimer, this) : 0;
}

gboolean TGtkDVCmgrWindow::OnTimer(gpointer data) noexcept {
  auto* self = static_cast<TGtkDVCmgrWindow*>(data);
  // The id is read before the handler runs, because Timer1Timer turns the timer off and on again
  // through the view, which replaces zTimer.
  const guint me = self->zTimer;
  self->zForm.Handle(&TfrmDVCmgr::Timer1Timer);
  // The handler turns the timer off and on again, which makes a new source; this one is done.
  if (self->zTimer == me) return G_SOURCE_CONTINUE;
  return G_SOURCE_REMOVE;
}

// Both buttons share this callback, which tells them apart by their stored widgets.
void TGtkDVCmgrWindow::OnClicked(GtkButton* button, gpointer data) noexcept {
  auto* self = static_cast<TGtkDVCmgrWindow*>(data);
  if (GTK_WIDGET(button) == self->Widget(TDVCmgrControl::B_Start)) self->zForm.Handle(&TfrmDVCmgr::B_StartClick);
  if (GTK_WIDGET(button) == self->Widget(TDVCmgrControl::B_XMLfile)) self->zForm.Handle(&TfrmDVCmgr::B_XMLfileClick);
}

// Each edit in the entry runs the matching change handler, which checks the text and writes it to
// the settings file when valid.
void TGtkDVCmgrWindow::OnChanged(GtkEditable* edit, gpointer data) noexcept {
  auto* self = static_cast<TGtkDVCmgrWindow*>(data);
  if (GTK_WIDGET(edit) == self->Widget(TDVCmgrControl::E_Port)) self->zForm.Handle(&TfrmDVCmgr::E_PortChange);
  if (GTK_WIDGET(edit) == self->Widget(TDVCmgrControl::E_Name)) self->zForm.Handle(&TfrmDVCmgr::E_NameChange);
}

// Returning FALSE lets GTK's default handling destroy the window, which then runs OnDestroy.
gboolean TGtkDVCmgrWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer data) noexcept {
  static_cast<TGtkDVCmgrWindow*>(data)->zForm.Handle(&TfrmDVCmgr::FormClose);
  return FALSE;  // and the window goes
}

// The timer is stopped before the form's destroy handler runs, so no tick arrives after it.
// Clearing zWindow makes the destructor skip its own destroy, and OnClosed ends the main loop.
void TGtkDVCmgrWindow::OnDestroy(GtkWidget*, gpointer data) noexcept {
  auto* self = static_cast<TGtkDVCmgrWindow*>(data);
  self->SetTimerEnabled(false);
  self->zForm.Handle(&TfrmDVCmgr::FormDestroy);
  self->zWindow = nullptr;
  if (self->OnClosed) self->OnClosed();
}

// GTK gets no command line. If the display cannot open, the exception goes to main's handler,
// which reports it through ShowDVCmgrStartUpFailure.
int RunDVCmgrWindow(const TDVCmgrServices& services) {
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");
  g_set_prgname("LV8_DVCmgr");
  g_set_application_name(kDVCmgrApplicationTitle);
  // GTK 3 takes the hint timings from the system; it has no setting for them any more.
  auto window = std::make_unique<TGtkDVCmgrWindow>(services);
  // Set before Open so that closing the window ends gtk_main; the window object is destroyed once
  // RunDVCmgrWindow returns.
  window->OnClosed = [] { gtk_main_quit(); };
  window->Open();
  gtk_main();
  return 0;
}

// Shows a message box only when a display can be opened. The text is always written to stderr as
// well.
void ShowDVCmgrStartUpFailure(const std::string& text) {
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), kDVCmgrApplicationTitle);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}
