#pragma once
// Reading a StatusNotifierItem and its exported menu over D-Bus, as a notification host would.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/session_bus.h"

namespace bw::testing {

inline GVariant* bus_call(GDBusConnection* c, const std::string& bus, const std::string& path,
                          const char* iface, const char* method, GVariant* params) {
  return testing::call_while_pumping([&] {
    GError* error = nullptr;
    GVariant* r =
        g_dbus_connection_call_sync(c, bus.c_str(), path.c_str(), iface, method, params, nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return r;
  });
}

inline std::map<std::string, std::string> item_properties(GDBusConnection* c,
                                                          const std::string& bus,
                                                          const std::string& path) {
  std::map<std::string, std::string> out;
  GVariant* r = bus_call(c, bus, path, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  if (!r) return out;
  GVariant* dict = g_variant_get_child_value(r, 0);
  GVariantIter it;
  const char* key;
  GVariant* value;
  g_variant_iter_init(&it, dict);
  while (g_variant_iter_loop(&it, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
      out[key] = g_variant_get_string(value, nullptr);
    }
  }
  g_variant_unref(dict);
  g_variant_unref(r);
  return out;
}

struct ExportedItem {
  int id;
  std::string label;
  std::string type;
};

// The top level of the exported menu (com.canonical.dbusmenu GetLayout).
inline std::vector<ExportedItem> menu_layout(GDBusConnection* c, const std::string& bus,
                                             const std::string& path) {
  std::vector<ExportedItem> out;
  GVariant* r = bus_call(c, bus, path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!r) return out;
  GVariant* layout = g_variant_get_child_value(r, 1);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    ExportedItem item{};
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
    const char* s = nullptr;
    if (g_variant_lookup(props, "label", "&s", &s)) item.label = s;
    if (g_variant_lookup(props, "type", "&s", &s)) item.type = s;
    gboolean visible = TRUE;
    g_variant_lookup(props, "visible", "b", &visible);
    if (visible) out.push_back(item);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(r);
  return out;
}

}  // namespace bw::testing
