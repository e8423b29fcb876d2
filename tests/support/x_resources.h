#pragma once
// What the X server holds for each of its clients, as its X-Resource extension tells: how many
// resources of each kind (windows, pixmaps, GCs, pictures, damage objects...) and how many bytes
// of pixmaps, summed over the connections of one process. Tests read what the program leaves in
// the server with it; benchmarks print it beside the server's own memory.

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "x11/x11_connection.h"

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

// The process that opened the client whose resources start at `base` (-1: the server does not
// know, as for a remote client).
inline pid_t pid_of_client(X11Connection& c, uint32_t base) {
  xcb_res_client_id_spec_t spec{base, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  XcbReply<xcb_res_query_client_ids_reply_t> r(xcb_res_query_client_ids_reply(
      c.xcb(), xcb_res_query_client_ids(c.xcb(), 1, &spec), nullptr));
  if (!r) return -1;
  for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
       xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
        xcb_res_client_id_value_value_length(it.data) >= 1) {
      return pid_t(*xcb_res_client_id_value_value(it.data));
    }
  }
  return -1;
}

inline std::string atom_name(X11Connection& c, xcb_atom_t atom) {
  XcbReply<xcb_get_atom_name_reply_t> r(
      xcb_get_atom_name_reply(c.xcb(), xcb_get_atom_name(c.xcb(), atom), nullptr));
  if (!r) return "?";
  return std::string(xcb_get_atom_name_name(r.get()),
                     size_t(xcb_get_atom_name_name_length(r.get())));
}

// Every client's resources, by process (-1 for clients of no known process).
inline std::map<pid_t, ClientResources> resources_by_process(X11Connection& c) {
  std::map<pid_t, ClientResources> out;
  std::map<xcb_atom_t, std::string> names;
  XcbReply<xcb_res_query_clients_reply_t> clients(
      xcb_res_query_clients_reply(c.xcb(), xcb_res_query_clients(c.xcb()), nullptr));
  if (!clients) return out;
  for (auto it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem;
       xcb_res_client_next(&it)) {
    const uint32_t base = it.data->resource_base;
    ClientResources& r = out[pid_of_client(c, base)];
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

// One process's resources in the server (all zero when it has no connection).
inline ClientResources resources_of(X11Connection& c, pid_t pid) {
  std::map<pid_t, ClientResources> all = resources_by_process(c);
  const auto it = all.find(pid);
  return it == all.end() ? ClientResources{} : it->second;
}

// The process that owns the screen's compositing selection (-1: none does).
inline pid_t compositing_selection_owner(X11Connection& c) {
  XcbReply<xcb_get_selection_owner_reply_t> r(xcb_get_selection_owner_reply(
      c.xcb(), xcb_get_selection_owner(c.xcb(), c.atoms()._NET_WM_CM), nullptr));
  if (!r || r->owner == XCB_WINDOW_NONE) return -1;
  xcb_res_client_id_spec_t spec{r->owner, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  XcbReply<xcb_res_query_client_ids_reply_t> ids(xcb_res_query_client_ids_reply(
      c.xcb(), xcb_res_query_client_ids(c.xcb(), 1, &spec), nullptr));
  if (!ids) return -1;
  for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
       xcb_res_client_id_value_next(&it)) {
    if (xcb_res_client_id_value_value_length(it.data) >= 1) {
      return pid_t(*xcb_res_client_id_value_value(it.data));
    }
  }
  return -1;
}

}  // namespace bw::test
