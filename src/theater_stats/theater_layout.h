#pragma once
// Where the theater's two windows go and how the inspector rises into place: the ticket window
// (900 x 360 DIP, the card at 82, 80.5 inside it) and the inspector (326 x 532 DIP) side by side
// on the work area, and the timing numbers the enter and exit choreography shares with the
// ticket page.

#include <chrono>
#include <cstdint>

#include "base/screen_rect.h"

namespace bw {

inline constexpr double TICKET_WINDOW_W = 900, TICKET_WINDOW_H = 360;
inline constexpr double TICKET_CARD_X = 82, TICKET_CARD_Y = 80.5;
inline constexpr double TICKET_CARD_W = 736, TICKET_CARD_H = 199;
inline constexpr double INSPECTOR_W = 326, INSPECTOR_H = 532;

// The enter timeline: the eject cue, the inspector shown and rising, the ticket settled.
inline constexpr std::chrono::milliseconds ENTER_EJECT_AT{16};
inline constexpr std::chrono::milliseconds ENTER_INSPECTOR_AT{176};
inline constexpr std::chrono::milliseconds ENTER_RISE_FOR{340};
inline constexpr std::chrono::milliseconds ENTER_SHOWN_AT{681};
// The exit: the windows go when the ticket is back in its slot, or faded.
inline constexpr std::chrono::milliseconds EXIT_RETURN_FOR{420};
inline constexpr std::chrono::milliseconds EXIT_FADE_FOR{170};
// How long a finished export or link copy stays on the status line.
inline constexpr std::chrono::milliseconds EXPORT_NOTICE_FOR{3000};

inline constexpr double INSPECTOR_RISE_DIP = 14;

struct TheaterPlacement {
  ScreenPoint ticket;     // the ticket window's client origin, physical pixels
  ScreenPoint inspector;  // the inspector's
};

// The pair centred on the work area (physical pixels) of a monitor of that scale, 12 to 24 DIP
// apart, the group at least 16 DIP from the left edge and the inspector at least 16 DIP from
// the right and 12 from the bottom.
TheaterPlacement place_theater(const ScreenRect& work, double scale);

// A CSS timing curve's value at `t`: 0 up to 0, 1 from 1 on, else the curve's y where 30
// bisection steps put its x at t.
double bezier_ease(double x1, double y1, double x2, double y2, double t);

// How far below its resting place the inspector stands `elapsed_ms` into the enter timeline:
// 14 DIP at the first shown frame, falling on the stage curve to 0 after 340 ms.
int32_t inspector_rise_offset(int64_t elapsed_ms, double scale);

// The card in the ticket window's coordinates, physical pixels, every partly covered pixel
// included.
ScreenRect ticket_card_rect(double scale);
// Whether a point in DIP from the ticket window's origin lies on the card (edges included).
bool ticket_card_contains(double x_dip, double y_dip);

}  // namespace bw
