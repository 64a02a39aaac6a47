// The console calls that differ between POSIX (ca_console_posix.cpp) and
// Windows (ca_console_win32.cpp), for the programs (softoes-util, oeshost):
// reading a secret without echo, whether a stream is a terminal, and the
// command line as UTF-8. A static library of its own, zmbase_console.
#pragma once

#include <string>
#include <vector>

// Asks on the terminal (the console on Windows, whatever the standard
// streams are redirected to) and reads one line without echo, without its
// line end. False, with `secret` empty, when there is no terminal or the
// read fails. Copies of the secret the function made are wiped.
bool CA_ReadSecretFromTerminal(const std::string& prompt, std::string* secret);

// Whether the C run-time's descriptor `fd` (0, 1, 2) is a terminal: on
// Windows a console, never merely a character device such as NUL.
bool CA_IsTerminal(int fd);

// Whether the terminal on `fd` takes the VT control sequences (cursor to the
// line's start, erase the line): a POSIX terminal does; a Windows console is
// switched to them, and false where it cannot be (consoles before Windows 10).
bool CA_EnableTerminalEscapes(int fd);

// The program's arguments, the program's name first, as UTF-8: on Windows
// from the UTF-16 command line, since main's are in the ANSI code page.
std::vector<std::string> CA_CommandLineArguments(int argc, char** argv);
