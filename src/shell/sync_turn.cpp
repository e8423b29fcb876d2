// Settings sync's share of a turn: the account change, the notice's expiry, the end of a quota
// pause (given in UTC), the push that a commit scheduled and the periodic pull, each a deadline
// the step returns. A request's answer comes back on the UI event channel, which wakes the loop.
#include "shell/app.h"
#include "shell/sync_host.h"
#include "shell/timed_work.h"

namespace bw {

Due sync_turn(App& app, Instant) {
  if (!app.settings) return std::nullopt;
  AppSync sync(app);
  return sync_main_loop_step(sync.ctx);
}

}  // namespace bw
