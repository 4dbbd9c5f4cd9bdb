// The two ways the screen model reaches the sysop: ECMA-48 output on a
// capable terminal, or a plain transcript (pipe, file, cron, TERM=dumb).
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "common/screen.h"

namespace gate {

// The UTF-8 form of the CP437 glyph of a byte (0x00 shows as a blank).
std::string_view Cp437Glyph(uint8_t byte);
std::string Cp437ToUtf8(std::string_view bytes);
void AppendCp437AsUtf8(std::string& out, std::string_view bytes);

// True when fd is a tty, TERM is set and not "dumb", and the terminal has
// at least 80 columns and 25 rows.
bool IsCapableTerminal(int fd);

std::unique_ptr<ScreenSink> MakeTerminalRenderer(std::ostream& out);
std::unique_ptr<ScreenSink> MakeTranscriptRenderer(std::ostream& out);

// The renderer the program uses for standard output.
std::unique_ptr<ScreenSink> MakeStdoutRenderer();

}  // namespace gate
