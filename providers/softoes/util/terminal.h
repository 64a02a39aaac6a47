// The tool's calls into the system that differ between POSIX
// (terminal_posix.cpp) and Windows (terminal_win32.cpp): reading a secret
// without echo, and the command line as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace softoes {
namespace admin {

// Asks on the terminal (the console on Windows) and reads one line without
// echo. False when there is none or the read fails.
bool ReadSecretFromTerminal(const std::string& prompt, std::string* secret);

// The program's arguments, the program's name first, as UTF-8: on Windows
// from the UTF-16 command line, since main's are in the ANSI code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace admin
}  // namespace softoes
