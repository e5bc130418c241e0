/*
 * Turns the control table into client-area boxes and paints the Start button's picture. PanelRect
 * adds up panel offsets along the parent chain, and DVCmgrClientRect places each control within
 * its panel, sizing text-sized labels from the line height it is given. The picture is drawn from
 * character grids on the first SaveGlyph call and kept after that.
 */
#include "manager/LV8_DVCmgrLayout.h"

#include <string_view>

namespace {

// DVCmgrSpec uses the enum's value as the index, so each entry has to sit at its own enum's place
// or the build stops here.
constexpr bool InOrder() {
  for (size_t i = 0; i < kDVCmgrControls.size(); ++i)
    if (static_cast<size_t>(kDVCmgrControls[i].Id) != i) return false;
  return true;
}
static_assert(InOrder(), "DVCmgrSpec looks a control up by its place in the table");

constexpr int kLabelGap = 3;  // between an edit's label and the edit

// Panel11's parent names itself, so the recursion stops there. For example, Panel2 at (1, 97)
// inside Panel11 at (0, 0) stays at (1, 97, 464, 152).
TDVCmgrRect PanelRect(TDVCmgrControl id) {
  const TDVCmgrControlSpec& s = DVCmgrSpec(id);
  TDVCmgrRect r{s.Left, s.Top, s.Width, s.Height};
  if (id != TDVCmgrControl::Panel11) {
    const TDVCmgrRect parent = PanelRect(s.Parent);
    r.Left += parent.Left;
    r.Top += parent.Top;
  }
  return r;
}

// The floppy disk, 22 × 21 pixels: K outline, B body, b its shade, S the metal shutter with
// its slot s, W the label with its ruled lines L.
constexpr std::string_view kDisk[] = {
    "KKKKKKKKKKKKKKKKKKKK..",
    "KBBBSSSSSSSSSSSSSBBBK.",
    "KBBBSSSSSSSSssSSSBBBBK",
    "KBBBSSSSSSSSssSSSBBBBK",
    "KBBBSSSSSSSSssSSSBBBBK",
    "KBBBSSSSSSSSssSSSBBBBK",
    "KBBBSSSSSSSSSSSSSBBBBK",
    "KBBBBBBBBBBBBBBBBBBBBK",
    "KBBBBBBBBBBBBBBBBBBBBK",
    "KBBWWWWWWWWWWWWWWWWBBK",
    "KBBWWWWWWWWWWWWWWWWBBK",
    "KBBWLLLLLLLLLLLLLLWBBK",
    "KBBWWWWWWWWWWWWWWWWBBK",
    "KBBWLLLLLLLLLLLLLLWBBK",
    "KBBWWWWWWWWWWWWWWWWBBK",
    "KBBWLLLLLLLLLLLLLLWBBK",
    "KBBWWWWWWWWWWWWWWWWBBK",
    "KBBWWWWWWWWWWWWWWWWBBK",
    "KbBWWWWWWWWWWWWWWWWBbK",
    "KbbbbbbbbbbbbbbbbbbbbK",
    "KKKKKKKKKKKKKKKKKKKKKK",
};

// DrawSaveGlyph centres the disk by the width of the first row, so every row has to match it.
constexpr bool SameWidths() {
  for (std::string_view row : kDisk)
    if (row.size() != kDisk[0].size()) return false;
  return true;
}
static_assert(SameWidths());

// "Save" in a 5 × 7 letter cell each.
constexpr std::string_view kLetters[4][7] = {
    {".###.", "#...#", "#....", ".###.", "....#", "#...#", ".###."},
    {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"},
    {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."},
    {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."},
};

// Each key becomes a fully opaque colour; any other key, such as the grids' '.', gives 0, a
// transparent pixel.
constexpr uint32_t Colour(char key) {
  switch (key) {
    case 'K': return 0xFF101E4A;
    case 'B': return 0xFF2F5FC0;
    case 'b': return 0xFF22468F;
    case 'S': return 0xFFC9CED6;
    case 's': return 0xFF4E5666;
    case 'W': return 0xFFFFFFFF;
    case 'L': return 0xFF9FB8E8;
    case '#': return 0xFF000000;
    default: return 0;
  }
}

// put drops any pixel outside the square. The disk's 22 columns start at (32 − 22) / 2 = 5 and
// fill rows 1 to 21. The four 5-pixel letters with 1-pixel gaps are 23 wide, start at column 4 and
// fill rows 24 to 30.
TSaveGlyph DrawSaveGlyph() {
  TSaveGlyph g{};
  auto put = [&](int x, int y, char key) {
    if (x >= 0 && x < kSaveGlyphSize && y >= 0 && y < kSaveGlyphSize) g[size_t(y * kSaveGlyphSize + x)] = Colour(key);
  };
  const int diskLeft = (kSaveGlyphSize - static_cast<int>(kDisk[0].size())) / 2, diskTop = 1;
  for (int y = 0; y < static_cast<int>(std::size(kDisk)); ++y)
    for (int x = 0; x < static_cast<int>(kDisk[y].size()); ++x) put(diskLeft + x, diskTop + y, kDisk[y][x]);
  const int textLeft = (kSaveGlyphSize - (4 * 5 + 3)) / 2, textTop = 24;
  for (int letter = 0; letter < 4; ++letter)
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 5; ++x) put(textLeft + letter * 6 + x, textTop + y, kLetters[letter][y][x]);
  return g;
}

}  // namespace

// For E_Port's label with a line height of 15: E_Port sits at (92, 173, 60, 22), so the label gets
// (2, 176, 87, 15). Left is Panel2's 1 plus the bevel, top is 173 + (22 − 15) / 2, and width is 92
// − 3 − 2.
TDVCmgrRect DVCmgrClientRect(const TDVCmgrControlSpec& spec, int lineHeight) {
  if (spec.Kind == TDVCmgrKind::Panel) return PanelRect(spec.Id);
  if (spec.Kind == TDVCmgrKind::EditLabel) {
    const TDVCmgrRect edit = DVCmgrClientRect(DVCmgrSpec(spec.Parent), lineHeight);
    const TDVCmgrRect panel = PanelRect(DVCmgrSpec(spec.Parent).Parent);
    const int left = panel.Left + kDVCmgrPanelBevel;
    return {left, edit.Top + (edit.Height - lineHeight) / 2, edit.Left - kLabelGap - left, lineHeight};
  }
  const TDVCmgrRect panel = PanelRect(spec.Parent);
  TDVCmgrRect r{panel.Left + spec.Left, panel.Top + spec.Top, spec.Width, spec.Height};
  // Label1 at (62, 16) in Panel1 gets height 15 and width 465 − 1 − 62 = 402.
  if (r.Height == 0) r.Height = lineHeight;
  if (r.Width == 0) r.Width = panel.Right() - kDVCmgrPanelBevel - r.Left;
  return r;
}

const TSaveGlyph& SaveGlyph() {
  static const TSaveGlyph glyph = DrawSaveGlyph();
  return glyph;
}
