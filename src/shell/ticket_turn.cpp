// The theater ticket's share of a turn, while the theater is open: its entry timeline (the eject
// sound, the window shown, the slide into place: next_frame while it runs), the click-through
// that follows the cursor while it is shown, the close at the end of its exit, and the result
// notice that goes 3 s after an export or a copied link (a deadline). The theater windows keep
// no state of their own yet, so there is nothing to step.
#include "shell/timed_work.h"

namespace bw {

Due ticket_turn(App&, Instant) { return std::nullopt; }

}  // namespace bw
