// Where rxgate writes on its screen: every row and column it places a
// line at, in one table. Rows 1 to 3 hold the frame. The start-up lines
// and the bundle line stand in rows the packet phase's window later takes
// (5 to 20); the packet phase writes its lines inside the window and its
// toss lines in the status rows below it, which the window's scrolling
// never moves.
#pragma once

#include "common/screen.h"

namespace gate::rx {

// A 1-based screen row and column.
struct ScreenPosition {
  int row;
  int col;
};

inline void MoveTo(Screen& screen, ScreenPosition at) { screen.GotoXY(at.row, at.col); }

// Start-up.
constexpr ScreenPosition kReadingSettingsAt{5, 1};
constexpr ScreenPosition kArcMailPathAt{6, 1};
constexpr ScreenPosition kSysopAt{7, 1};
constexpr ScreenPosition kCheckingArcMailAt{12, 1};

// Bundle phase: the line above the archiver's own output.
constexpr ScreenPosition kUnpackingAt{13, 1};

// Packet phase, inside the window.
constexpr ScreenPosition kPacketLineAt{14, 1};
constexpr ScreenPosition kMessageNumberAt{15, 1};
constexpr ScreenPosition kFromAt{17, 1};
constexpr ScreenPosition kToAt{18, 1};
constexpr int kAddressWidth = 56;  // blanked before each From and To line
// A packet set aside, a packet not removed.
constexpr ScreenPosition kPacketNoteAt{19, 1};
// The decoder's two fields, blanked as each decode starts.
constexpr ScreenPosition kDecoderInputAt{5, 11};
constexpr ScreenPosition kDecoderOutputAt{8, 10};
constexpr int kDecoderFieldWidth = 40;

// Status rows, below the window.
// Classified ads and net messages share a row.
constexpr ScreenPosition kAdOrNetMessageTossAt{21, 1};
constexpr ScreenPosition kProfileTossAt{22, 1};
constexpr ScreenPosition kDecodeFailureAt{22, 20};
constexpr int kDecodeFailureWidth = 30;  // blanked after the pause

}  // namespace gate::rx
