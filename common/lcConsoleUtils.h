#pragma once
// The console writer: writes only when the program runs as a console program.
#include <string_view>

// A failed write raises ELVException (an input/output error).
void ConsoleWrite(std::string_view text);
void ConsoleWriteLn(std::string_view text);
// Reads a line from the console; false at the end of input.
bool ConsoleReadLn(std::string& line);
