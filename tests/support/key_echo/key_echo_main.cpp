// key-echo: a test-only program (never installed) that runs the real terminal layer and
// reports every code that Console::GetKey returns, so that end-to-end tests can check the key
// table through a pseudo-terminal.
//
//   key-echo LOG            each code on its own line in LOG, and the latest on screen
//   key-echo LOG work N     first writes to the console N times without awaiting a key
//   key-echo LOG keep       the key code 4 (Ctrl-D) ends it, leaving its screen visible
//
// Ctrl-D ends it normally (the terminal restored), Ctrl-C as the terminal layer does (255).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "terminal/console.h"
#include "terminal/terminal.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: key-echo LOG [work N | keep]\n", stderr);
    return 2;
  }
  std::FILE* log = std::fopen(argv[1], "w");
  if (log == nullptr) return 2;
  const bool keep = argc >= 3 && std::strcmp(argv[2], "keep") == 0;
  const long work = argc >= 4 && std::strcmp(argv[2], "work") == 0 ? std::atol(argv[3]) : 0;

  auto terminal = talmera::Terminal::Start();
  if (terminal == nullptr) return 1;
  talmera::Console console(*terminal);
  console.SetObserver(terminal.get());
  console.ClearWindow();
  console.SetTextColour(30);  // yellow, blinking
  console.WriteText("key-echo: press keys");
  console.SetTextColour(7);
  for (long i = 1; i <= work; ++i) {
    console.MoveCursor(1, 3);
    console.WriteText("Work step #");
    console.WriteNumber(i);
  }
  console.MoveCursor(1, 2);
  console.WriteText("Ready");
  for (;;) {
    const uint8_t code = console.GetKey();
    std::fprintf(log, "%d\n", code);
    std::fflush(log);
    if (code == 4) break;
    console.MoveCursor(1, 2);
    console.ClearToLineEnd();
    console.WriteText("Code ");
    console.WriteNumber(code);
  }
  console.MoveCursor(1, 5);
  console.WriteText("Bye");
  console.MoveCursor(1, 6);
  terminal->Leave(console,
                  keep ? talmera::TerminalLeave::KeepScreen : talmera::TerminalLeave::Restore);
  return 0;
}
