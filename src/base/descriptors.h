#pragma once
// Descriptors that a started program would inherit. Every descriptor the program opens itself
// is close-on-exec from the start; these are for what a library makes without it (libcurl 7.88:
// its wake-up pair and its resolver's pair), which the web engine's processes would otherwise
// keep open for as long as they run.

#include <vector>

namespace bw {

// The process's open sockets above standard error without close-on-exec, in ascending order.
std::vector<int> inheritable_sockets();

// Sets close-on-exec on every socket that is inheritable now and was not in `before` (a list of
// inheritable_sockets()): what the calls since then made.
void close_new_sockets_on_exec(const std::vector<int>& before);

// Sets close-on-exec on every descriptor above standard error that lacks it, whatever it leads
// to: libraries open files without it, and a program started next by a spawn that closes
// nothing in the child would keep them for as long as it runs. Called on the main thread between
// calls into libraries; not while a library holds a descriptor it means to hand to a child.
void close_all_on_exec();

}  // namespace bw
