// The first-run guide's share of a turn, after the closes, while the guide is open: the backdrop's
// fades (next_frame while one runs), hiding the backdrop once faded out, the demo play's end and
// its wait for the shaders, the foreground watch, the animation setting's re-check and the end
// of the guide (deadlines).
#include "shell/guide_host.h"
#include "shell/timed_work.h"

namespace bw {

Due guide_turn(App& app, Instant now) { return step_guide(app, now); }

}  // namespace bw
