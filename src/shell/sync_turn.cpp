// Settings sync's share of a turn: the notice's expiry, the end of a quota pause (given in UTC:
// app.edges.clock->utc_now_ms()), the push that a commit scheduled and the periodic pull, each a
// deadline, and the account change. The lock of the sync state is released
// before a request starts or the state is broadcast; a request's answer comes back on the UI
// event channel, which wakes the loop. The requests are not built yet, so there is nothing to
// do.
#include "shell/timed_work.h"

namespace bw {

Due sync_turn(App&, Instant) { return std::nullopt; }

}  // namespace bw
