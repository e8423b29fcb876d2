#pragma once
// The closing window's stand-in: a picture of the window the user is most likely to close next,
// kept on the desktop directly beneath that window, and of the few windows in front before it (a
// script or "close all" closes several in a row; a window behind another closes too). When the
// window goes, whatever draws the desktop (the compositing manager, or the X server itself
// without one) finds the picture where the window was in the very frame that takes the window
// away: no reaction of this program has to win a race against it. A minimize, a switch of
// workspace or a move takes the picture away first; the play that a close starts takes it down
// once its first frame shows. The X11 one lives in src/x11/; the engine goes without one where
// none is given (tests).

#include "base/screen_rect.h"

namespace bw {

class StandIn {
 public:
  virtual ~StandIn() = default;
  // `window` is the front window from now on (0: none is): a picture of it stands beneath it.
  // The windows in front before it keep theirs while they stay mapped, as far as the stand-in's
  // budget goes, and a picture showing where its window closed stays for its play.
  virtual void stand_for(WindowHandle window) = 0;
  // `window` is in front, but its close would play none (its program left out, too small): no
  // picture of it is kept, unless one already waits where it closed.
  virtual void no_picture_of(WindowHandle window) = 0;
  // No picture may stand for now (pictures turned off, closes paused, animations off, no device
  // to draw with): every picture goes, also those showing where their windows closed.
  virtual void stand_down() = 0;
  // The window's picture shows at its place: beneath the window, or where it closed.
  virtual bool shows_for(WindowHandle window) = 0;
  // The play over the window's place shows its first frame: the picture goes.
  virtual void take_down(WindowHandle window) = 0;
};

}  // namespace bw
