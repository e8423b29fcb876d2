#pragma once
// Threads that run on their own until the process ends.

#include <functional>

namespace bw {

// Starts `body` on a detached thread named `name` (the kernel keeps 15 bytes of it); false when
// no thread could be started, in which case `body` never runs.
bool start_detached_thread(const char* name, std::function<void()> body);

// The cores this process may run on (taskset or a container narrows them), at least one.
unsigned usable_cores();

}  // namespace bw
