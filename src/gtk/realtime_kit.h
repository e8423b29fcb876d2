#pragma once
// RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus) as the scheduling broker: how a
// desktop gives an ordinary user's threads a raised or realtime priority.

#include <memory>
#include <string>

#include "base/thread_priority.h"

namespace bw {

// A connection of its own to the bus at `bus_address` (empty: the system bus), begun now on a
// thread of its own; the first request waits for it a bounded time. Without a bus, or one that
// does not answer by then, every request fails with the reason; a missing service fails each
// call the same way.
std::shared_ptr<SchedulingBroker> connect_realtime_kit(const std::string& bus_address = {});

}  // namespace bw
