#pragma once
// What the X server holds for each of its clients, as its X-Resource extension tells: how many
// resources of each kind (windows, pixmaps, GCs, pictures, damage objects...) and how many bytes
// of pixmaps, summed over the connections of one process. Tests read what the program leaves in
// the server with it; benchmarks print it beside the server's own memory.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "x11/x11_connection.h"
#include "x11/x11_window_tree.h"

namespace bw::test {

struct ClientResources {
  std::map<std::string, uint32_t> counts;  // by the kind's atom name: "WINDOW", "PIXMAP"...
  uint64_t pixmap_bytes = 0;
  int clients = 0;  // the process's connections

  uint32_t count(const std::string& kind) const {
    const auto it = counts.find(kind);
    return it == counts.end() ? 0 : it->second;
  }
};

inline std::string atom_name(X11Connection& c, xcb_atom_t atom) {
  XcbReply<xcb_get_atom_name_reply_t> r(
      xcb_get_atom_name_reply(c.xcb(), xcb_get_atom_name(c.xcb(), atom), nullptr));
  if (!r) return "?";
  return std::string(xcb_get_atom_name_name(r.get()),
                     size_t(xcb_get_atom_name_name_length(r.get())));
}

// Every client's resources, by process (0 for clients of no known process).
inline std::map<pid_t, ClientResources> resources_by_process(X11Connection& c) {
  std::map<pid_t, ClientResources> out;
  std::map<xcb_atom_t, std::string> names;
  XcbReply<xcb_res_query_clients_reply_t> clients(
      xcb_res_query_clients_reply(c.xcb(), xcb_res_query_clients(c.xcb()), nullptr));
  if (!clients) return out;
  for (auto it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem;
       xcb_res_client_next(&it)) {
    const uint32_t base = it.data->resource_base;
    // Any of a client's ids names it to the server, its resource base too.
    ClientResources& r = out[pid_t(window_pid_of(c, base))];
    ++r.clients;
    XcbReply<xcb_res_query_client_resources_reply_t> kinds(xcb_res_query_client_resources_reply(
        c.xcb(), xcb_res_query_client_resources(c.xcb(), base), nullptr));
    if (kinds) {
      for (auto k = xcb_res_query_client_resources_types_iterator(kinds.get()); k.rem;
           xcb_res_type_next(&k)) {
        auto [name, fresh] = names.try_emplace(k.data->resource_type);
        if (fresh) name->second = atom_name(c, k.data->resource_type);
        r.counts[name->second] += k.data->count;
      }
    }
    XcbReply<xcb_res_query_client_pixmap_bytes_reply_t> bytes(
        xcb_res_query_client_pixmap_bytes_reply(
            c.xcb(), xcb_res_query_client_pixmap_bytes(c.xcb(), base), nullptr));
    if (bytes) r.pixmap_bytes += uint64_t(bytes->bytes) | uint64_t(bytes->bytes_overflow) << 32;
  }
  return out;
}

}  // namespace bw::test
