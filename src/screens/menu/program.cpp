/*
 * Runs the program from start-up to its end: load the configuration, show the splash screen, reset
 * the pending changes, then alternate between menu and command until a quit is requested. The
 * Program object carries the shared state; the menu leaves its key in menuChoice, the editors fill
 * `pending`, and `run` holds the flags for unwritten changes, quitting and fatal errors.
 */
#include "screens/menu/program.h"

#include <array>

#include "model/settings.h"
#include "screens/editors/flag_editor.h"
#include "screens/editors/setting_screen.h"
#include "screens/kit/colours.h"
#include "screens/menu/exit_screen.h"
#include "screens/menu/host_config_screen.h"
#include "screens/menu/main_menu.h"
#include "screens/menu/reset_screen.h"
#include "screens/menu/splash_screen.h"
#include "screens/write/rewrite_pass.h"

namespace talmera {

namespace {

// Row 11 lies just above the two error lines that LoadHostConfig left at rows 12 and 13, so
// nothing is cleared here. The cursor ends at row 23, below them all.
void ShowAbortLine(Console& console) {
  console.MoveCursor(26, 11);
  console.SetTextColour(AbortColour);
  console.WriteText("Program aborted due to error.");
  console.WriteLineEnd();
  console.MoveCursor(1, 23);
}

// The colours and the full-size window are set before the clear, so that it covers the whole
// screen in black.
void EndOfRun(Console& console) {
  console.SetTextColour(LightGreyColour);
  console.SetBackground(BlackColour);
  console.SetWindow(1, 1, ScreenColumns, ScreenRows);
  console.ClearWindow();
}

// A plain function pointer is enough, since the table's lambdas capture nothing and get their
// state as arguments.
struct Command {
  uint8_t key;
  void (*run)(Console&, Program&);
};

/// The commands other than the on/off settings, which all run the setting screen of their row.
const std::array<Command, 5> Commands = {{
    {'A',
     [](Console& c, Program& p) {
       EditAcFlags(c, p.pending.acSelected, p.pending.acMode, p.run.changesWritten);
     }},
    {'F',
     [](Console& c, Program& p) {
       EditArFlags(c, p.pending.arSelected, p.pending.arMode, p.run.changesWritten);
     }},
    {'R', [](Console& c, Program& p) { ResetAllSettings(c, p.pending, p.run); }},
    {'Q',
     [](Console& c, Program& p) { ConfirmExit(c, p.run.changesWritten, p.run.quitRequested); }},
    {'W', [](Console& c, Program& p) { RewriteUserFile(c, p.run, p.pending, p.paths); }},
}};

}  // namespace

// The table is searched first, then the settings: 'F' finds its row and runs EditArFlags, while
// 'H' has no row and goes on to SettingWithKey. A key found in neither does nothing.
void RunCommand(Console& console, Program& program) {
  for (const Command& command : Commands) {
    if (command.key == program.menuChoice) {
      command.run(console, program);
      return;
    }
  }
  if (const OnOffSetting* setting = SettingWithKey(static_cast<char>(program.menuChoice))) {
    // `choice` is a pointer to member that selects the setting's own field in `pending`; `->`
    // binds before `.*`, so no parentheses are needed.
    EditSwitch(console, *setting, program.pending.*setting->choice, program.run.changesWritten);
  }
}

RunEnd RunProgram(Console& console, Program& program) {
  LoadHostConfig(console, program.paths, program.run.fatalError);
  // An abort returns without EndOfRun, whose clear would wipe the error lines.
  if (program.run.fatalError == 1) {
    ShowAbortLine(console);
    return RunEnd::Aborted;
  }
  ShowSplashScreen(console);
  ResetPendingChanges(program.pending, program.run);
  // The flag is tested after the command returns, so the menu is shown at least once; an N in
  // ConfirmExit simply leads back to it.
  do {
    ShowMainMenu(console, program.menuChoice);
    RunCommand(console, program);
  } while (program.run.quitRequested != 1);
  EndOfRun(console);
  return RunEnd::Normal;
}

}  // namespace talmera
