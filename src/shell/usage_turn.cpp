// The usage counts' share of a turn: the queue file's save after its quiet time and the upload
// when it falls due, each a deadline. The counts are kept by the close step (CloseRecords) under
// their own lock, which is released before the save is queued or the upload worker starts; the
// worker wakes the loop (wake_main_loop) when it has moved the next upload.
#include "shell/app.h"
#include "shell/timed_work.h"

namespace bw {

Due usage_turn(App& app, Instant) { return usage_main_loop_step(app.usage, usage_edges(app)); }

}  // namespace bw
