#include <io.h>
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "ca_console.h"
#include "ca_widetext.h"

namespace {

void Wipe(std::string* text) {
  if (!text->empty()) SecureZeroMemory(&(*text)[0], text->size());
  text->clear();
}

// The console's own input and output, whatever standard input and output
// are redirected to: null when the process has no console.
HANDLE OpenConsole(const wchar_t* name) {
  const HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool Write(HANDLE console, const std::wstring& text) {
  DWORD written = 0;
  return WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

// One line of the console in line mode, without its line end.
bool ReadLine(HANDLE console, std::wstring* line) {
  wchar_t buffer[128];
  for (;;) {
    DWORD read = 0;
    if (!ReadConsoleW(console, buffer, sizeof buffer / sizeof buffer[0], &read, nullptr)) return false;
    if (read == 0) return !line->empty();  // the input ended
    line->append(buffer, read);
    SecureZeroMemory(buffer, sizeof buffer);
    const size_t end = line->find_first_of(L"\r\n");
    if (end != std::wstring::npos) {
      // The rest of the line (its "\n") was read with it, so the next
      // prompt starts on an empty input.
      SecureZeroMemory(&(*line)[end], (line->size() - end) * sizeof(wchar_t));
      line->resize(end);
      return true;
    }
  }
}

}  // namespace

bool CA_ReadSecretFromTerminal(const std::string& prompt, std::string* secret) {
  secret->clear();
  const HANDLE in = OpenConsole(L"CONIN$");
  if (in == nullptr) return false;
  const HANDLE out = OpenConsole(L"CONOUT$");
  DWORD saved = 0;
  std::wstring widePrompt;
  bool ok = out != nullptr && GetConsoleMode(in, &saved) && CA_Utf8ToWide(prompt, &widePrompt);
  if (ok) {
    // Line input, Ctrl+C as usual, no echo.
    SetConsoleMode(in, (saved | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    std::wstring line;
    ok = Write(out, widePrompt) && ReadLine(in, &line);
    SetConsoleMode(in, saved);
    if (!Write(out, L"\r\n")) ok = false;
    if (ok && !CA_WideToUtf8(line, secret)) ok = false;
    if (!line.empty()) SecureZeroMemory(&line[0], line.size() * sizeof(wchar_t));
  }
  if (out != nullptr) CloseHandle(out);
  CloseHandle(in);
  if (!ok) Wipe(secret);
  return ok;
}

bool CA_IsTerminal(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode);
}

bool CA_EnableTerminalEscapes(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  DWORD mode = 0;
  if (handle == -1 || !GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode)) return false;
  constexpr DWORD kVirtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
  return (mode & kVirtualTerminal) != 0 || SetConsoleMode(reinterpret_cast<HANDLE>(handle), mode | kVirtualTerminal);
}

std::vector<std::string> CA_CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (wide != nullptr && count == argc) {
    for (int i = 0; i < count; ++i) {
      std::string argument;
      if (!CA_WideToUtf8(wide[i], &argument)) break;
      arguments.push_back(std::move(argument));
    }
  }
  if (wide != nullptr) LocalFree(wide);
  // Should the system's command line not split as the C run-time's did,
  // main's own arguments serve.
  if (arguments.size() != static_cast<size_t>(argc)) arguments.assign(argv, argv + argc);
  return arguments;
}
