// Shows the Console's cells on the user's terminal and reads its keys (ncursesw).
#pragma once

#include <memory>

#include "platform/console.h"

namespace talmera {

/// How the program leaves the terminal at its end.
enum class TerminalLeave {
  Restore,     // the terminal as the user had it
  KeepScreen,  // the program's last screen stays visible, the shell prompt below it
};

class Terminal : public KeySource, public ConsoleObserver {
 public:
  /// Takes over the terminal on standard input and output.
  static std::unique_ptr<Terminal> Start();
  ~Terminal() override;

  PcKey NextKey(const Console& console) override;
  void ConsoleChanged(const Console& console) override;

  /// Brings the terminal up to date one last time and gives it back.
  void Leave(const Console& console, TerminalLeave how);

 private:
  Terminal();
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace talmera
