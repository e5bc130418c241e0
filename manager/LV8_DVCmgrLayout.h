#pragma once
// The manager window's layout, the same for every toolkit: its controls with their places,
// texts, fonts and colours, and the picture on the Start button. Places are in pixels at 96 dpi
// within the parent panel, as the window was designed; a toolkit scales them to its display.
#include <array>
#include <cstdint>
#include <span>

struct TRGB {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRGB&) const = default;
};

inline constexpr TRGB kMaroon{128, 0, 0};
inline constexpr TRGB kBlue{0, 0, 255};
inline constexpr TRGB kNavy{0, 0, 128};
// The validity flags of the edits.
inline constexpr TRGB kValidColour{255, 255, 255};
inline constexpr TRGB kInvalidColour{255, 255, 0};

inline constexpr int kDVCmgrClientWidth = 466;
inline constexpr int kDVCmgrClientHeight = 250;
inline constexpr int kDVCmgrDesignLeft = 346;
inline constexpr int kDVCmgrDesignTop = 241;
inline constexpr const char* kDVCmgrFontFace = "Arial";
inline constexpr int kDVCmgrFontHeight = 11;  // pixels, the window's own font
// Hints appear this long after the pointer rests on a control and stay up this long (ms).
inline constexpr int kDVCmgrHintPause = 100;
inline constexpr int kDVCmgrHintHidePause = 10000;
inline constexpr int kDVCmgrPanelBevel = 1;

enum class TDVCmgrControl {
  Panel11, Panel1, Panel5, Panel2,
  B_Start, Label1, Label7, Label9, Label5, B_XMLfile, L_XMLfile,
  E_PortLabel, E_Port, Label3, E_NameLabel, E_Name,
};

enum class TDVCmgrKind {
  Panel,         // a raised band; its children are placed within it
  BitmapButton,  // B_Start: the picture of SaveGlyph
  Button,
  Label,         // one line, as wide as its text (to the panel's edge at most)
  WrapLabel,     // word-wrapped in its box
  FullLabel,     // one line across the top of its panel
  Edit,
  EditLabel,     // the label on an edit's left, ending 3 pixels before the edit
};

struct TDVCmgrControlSpec {
  TDVCmgrControl Id;
  const char* Name;
  TDVCmgrKind Kind;
  TDVCmgrControl Parent;  // a panel; Panel11 itself names Panel11
  int Left, Top, Width, Height;  // within the parent; 0 × 0 for a label sized to its text
  const char* Text;
  int FontHeight;  // pixels
  bool Bold, Italic;
  bool HasColour;  // else the window text colour
  TRGB Colour;
  const char* Hint;
  int TabOrder;  // -1: not a tab stop
};

// In creation order, which is also the order the panels are painted in. The tab order runs
// B_XMLfile, E_Name, E_Port and then B_Start.
inline constexpr std::array<TDVCmgrControlSpec, 16> kDVCmgrControls{{
    {TDVCmgrControl::Panel11, "Panel11", TDVCmgrKind::Panel, TDVCmgrControl::Panel11, 0, 0, kDVCmgrClientWidth,
     kDVCmgrClientHeight, "", 11, false, false, false, {}, nullptr, -1},
    {TDVCmgrControl::Panel1, "Panel1", TDVCmgrKind::Panel, TDVCmgrControl::Panel11, 1, 1, 464, 46, "", 11, false,
     false, false, {}, nullptr, -1},
    {TDVCmgrControl::Panel5, "Panel5", TDVCmgrKind::Panel, TDVCmgrControl::Panel11, 1, 47, 464, 50, "", 11, false,
     false, true, kBlue, nullptr, -1},
    {TDVCmgrControl::Panel2, "Panel2", TDVCmgrKind::Panel, TDVCmgrControl::Panel11, 1, 97, 464, 152, "", 11, false,
     false, false, {}, nullptr, -1},
    {TDVCmgrControl::B_Start, "B_Start", TDVCmgrKind::BitmapButton, TDVCmgrControl::Panel1, 3, 3, 40, 40, "Save", 11,
     false, false, false, {}, "Saves the settings and restart the Engine", 3},
    {TDVCmgrControl::Label1, "Label1", TDVCmgrKind::Label, TDVCmgrControl::Panel1, 61, 15, 0, 0,
     "Checking Service Status ...", 15, false, false, true, kMaroon, nullptr, -1},
    {TDVCmgrControl::Label7, "Label7", TDVCmgrKind::FullLabel, TDVCmgrControl::Panel5, 1, 1, 462, 0, "Lorvane Server",
     16, true, false, true, kMaroon, nullptr, -1},
    {TDVCmgrControl::Label9, "Label9", TDVCmgrKind::Label, TDVCmgrControl::Panel5, 15, 22, 0, 0,
     "The \"DVC Search Engine\" must be installed on the Lorvane server computer", 11, true, false, true, kBlue,
     nullptr, -1},
    {TDVCmgrControl::Label5, "Label5", TDVCmgrKind::Label, TDVCmgrControl::Panel2, 5, 9, 0, 0, "Engine Settings", 15,
     true, false, true, kNavy, nullptr, -1},
    {TDVCmgrControl::B_XMLfile, "B_XMLfile", TDVCmgrKind::Button, TDVCmgrControl::Panel2, 5, 33, 100, 25,
     "Select File", 11, false, false, false, {}, nullptr, 0},
    {TDVCmgrControl::L_XMLfile, "L_XMLfile", TDVCmgrKind::Label, TDVCmgrControl::Panel2, 109, 38, 0, 0,
     "DVC XML File", 12, true, false, true, kMaroon, nullptr, -1},
    {TDVCmgrControl::E_PortLabel, "E_PortLabel", TDVCmgrKind::EditLabel, TDVCmgrControl::E_Port, 0, 0, 0, 0,
     "\"Port\"  ", 11, true, false, true, kBlue, nullptr, -1},
    {TDVCmgrControl::E_Port, "E_Port", TDVCmgrKind::Edit, TDVCmgrControl::Panel2, 91, 76, 60, 22, "", 11, false, false,
     false, {}, nullptr, 2},
    {TDVCmgrControl::Label3, "Label3", TDVCmgrKind::WrapLabel, TDVCmgrControl::Panel2, 157, 70, 235, 28,
     "NB Ensure external computers can access this computer on this port (Firewall Inbound Rule)", 11, false, true,
     true, kMaroon, nullptr, -1},
    {TDVCmgrControl::E_NameLabel, "E_NameLabel", TDVCmgrKind::EditLabel, TDVCmgrControl::E_Name, 0, 0, 0, 0,
     "\"Library\"  ", 11, true, false, true, kBlue, nullptr, -1},
    {TDVCmgrControl::E_Name, "E_Name", TDVCmgrKind::Edit, TDVCmgrControl::Panel2, 91, 112, 116, 22, "", 11, false,
     false, false, {}, nullptr, 1},
}};

inline constexpr const TDVCmgrControlSpec& DVCmgrSpec(TDVCmgrControl id) {
  return kDVCmgrControls[static_cast<size_t>(id)];
}

struct TDVCmgrRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
};

// The control's box in the window's client area at 96 dpi. A label sized to its text gets the
// room up to its panel's inner edge and the given line height; an edit's label ends 3 pixels
// before its edit, from the panel's inner edge on, centred on the edit's height.
TDVCmgrRect DVCmgrClientRect(const TDVCmgrControlSpec& spec, int lineHeight);

// The picture on the Start button: a floppy disk over the word "Save", kSaveGlyphSize pixels
// square, row by row from the top, as 0xAARRGGBB with 0 for a transparent pixel.
inline constexpr int kSaveGlyphSize = 32;
using TSaveGlyph = std::array<uint32_t, kSaveGlyphSize * kSaveGlyphSize>;
const TSaveGlyph& SaveGlyph();
