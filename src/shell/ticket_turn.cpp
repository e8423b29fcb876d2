// The theater ticket's share of a turn, while the theater is open: its entry timeline (the eject
// sound, the window shown, the slide into place), the click-through that follows the cursor while
// it is shown, the close at the end of its exit, and the result notice that goes 3 s after an
// export or a copied link.
#include "shell/theater_host.h"
#include "shell/timed_work.h"

namespace bw {

Due theater_due(const App& app, Instant now) {
  if (theater_wants_quick_turns(app.theater)) return next_frame(now);
  return theater_next_deadline(app.theater);
}

Due ticket_turn(App& app, Instant now) {
  run_theater_step(app);
  return theater_due(app, now);
}

}  // namespace bw
