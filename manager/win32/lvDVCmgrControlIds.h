#pragma once
// The Win32 window's child-window ids: one per control of the layout, so a program that looks
// at the window from outside (the window tests) finds each control with GetDlgItem.
#include "manager/LV8_DVCmgrLayout.h"

inline constexpr int kDVCmgrFirstControlId = 100;
inline constexpr int DVCmgrControlId(TDVCmgrControl c) { return kDVCmgrFirstControlId + static_cast<int>(c); }
// The window class of the manager's window.
inline constexpr const wchar_t* kDVCmgrWindowClass = L"TfrmDVCmgr";
