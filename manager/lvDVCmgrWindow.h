#pragma once
// The manager's window in the toolkit CMake picked (manager/win32 or manager/gtk), over
// TfrmDVCmgr. Portable code sees only these two calls.
#include <string>

#include "manager/LV8_DVCmgr_main.h"

// Sets the application's title and the hint timings, creates the window and runs the message
// loop until the window is closed; the program's exit code.
int RunDVCmgrWindow(const TDVCmgrServices& services);

// Tells the user that the program could not start (there is no console to write to).
void ShowDVCmgrStartUpFailure(const std::string& text);
