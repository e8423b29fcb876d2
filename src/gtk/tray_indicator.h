#pragma once
// The desktop's tray: a StatusNotifierItem through libayatana-appindicator3 with a GTK menu.
// Where no StatusNotifierWatcher runs, an XEmbed icon (GtkStatusIcon) takes its place; only
// that one reports clicks, hovers, its size and its position. GTK must be initialised, and the
// main loop iterates the default GLib main context.

#include <memory>

#include "base/result.h"
#include "ui/tray.h"

namespace bw {

// The id under which the item registers with the notification host.
inline constexpr const char* TRAY_INDICATOR_ID = "brindlewick";

Result<std::unique_ptr<TrayBackend>> create_indicator_tray_backend(TrayInputHandler handler);

// For tests and diagnostics: whether the backend shows the XEmbed icon at the moment.
bool indicator_uses_xembed(const TrayBackend& backend);

}  // namespace bw
