// Draws a run-like screen on standard output, for the real-terminal test:
// the frame, the window, a status line at row 22, enough window lines to
// scroll, and one line that tries to clear the terminal with its bytes.

#include <string>

#include "common/renderers.h"
#include "common/screen.h"

int main() {
  auto sink = gate::MakeStdoutRenderer();
  gate::Screen screen(sink.get());
  screen.DrawFrame("Orrindale's DUETLINK EchoMail TO Data Version 1.0");
  screen.SetWindow(5, 20);
  screen.GotoXY(22, 20);
  screen.SetColour(gate::kYellow, gate::kBlue);
  screen.Write("Status at row 22");
  screen.SetColour(gate::kCyan, gate::kBlack);
  screen.GotoXY(5, 1);
  for (int i = 1; i <= 29; ++i) {
    screen.WriteLine("Line " + std::string(i < 10 ? "0" : "") + std::to_string(i));
  }
  screen.WriteLine("Line 30 \x1b[2J\x1b[H\a");
  screen.Finish();
  return 0;
}
