// A progress bar on the terminal for runs over many documents; nothing when
// the output is not a terminal.
#pragma once

#include <cstddef>
#include <string>

namespace oeshost {

class ProgressBar {
 public:
  // Shown only when `enabled` and both standard output and standard error
  // are terminals.
  ProgressBar(std::size_t total, bool enabled);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // Before the document `name` is worked on.
  void Step(const std::string& name);
  // Clears the bar so the report that follows starts on a clean line.
  void Finish();
  bool Shown() const { return m_shown; }

 private:
  std::size_t m_total;
  std::size_t m_done = 0;
  bool m_shown;
  bool m_drawn = false;
};

}  // namespace oeshost
