#pragma once
// RealtimeKit (org.freedesktop.RealtimeKit1 on the system bus) as the scheduling broker: how a
// desktop gives an ordinary user's threads a raised or realtime priority.

#include <memory>
#include <string>

#include "base/thread_priority.h"

namespace bw {

// A connection of its own to the bus at `bus_address` (empty: the system bus), made now. Without
// a bus every request fails with the reason; a missing service fails each call the same way.
std::shared_ptr<SchedulingBroker> connect_realtime_kit(const std::string& bus_address = {});

}  // namespace bw
