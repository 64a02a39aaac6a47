/*
 * Draws a one-line bar on standard error by returning to the line start and erasing it before each
 * redraw; Finish, also run by the destructor, erases the last one.
 */
#include "cli/progress.h"

#include <cstdio>

#include "ca_console.h"

namespace oeshost {

ProgressBar::ProgressBar(std::size_t total, bool enabled)
    : m_total(total), m_shown(enabled && total > 1 && CA_IsTerminal(1) && CA_EnableTerminalEscapes(2)) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Step(const std::string& name) {
  if (!m_shown) return;
  constexpr std::size_t kWidth = 30;
  // Counts the documents already done: the third call of 4 has m_done 2, so 2 * 30 / 4 fills 15
  // cells beside "3/4".
  const std::size_t filled = m_total ? m_done * kWidth / m_total : 0;
  std::string bar(filled, '#');
  bar.resize(kWidth, '.');
  std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
  std::fprintf(stderr, "\r\033[K[%s] %zu/%zu %s", bar.c_str(), m_done + 1, m_total, shown.c_str());
  std::fflush(stderr);
  m_drawn = true;
  ++m_done;
}

void ProgressBar::Finish() {
  if (!m_drawn) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  m_drawn = false;
}

}  // namespace oeshost
