#pragma once
// The download of an update: one GET on a libcurl handle of its own (not the shell's client, whose
// 16 MiB cap and 15 s stall limit suit manifests, not programs), held whole in memory, with the
// install's progress posted on the UI event channel as it arrives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ui_event.h"

namespace bw {

// The most an update may announce or send; the first reservation of the buffer.
inline constexpr uint64_t INSTALL_DOWNLOAD_LIMIT = 104'857'600;
inline constexpr size_t INSTALL_INITIAL_BUFFER = 8'388'608;
// Progress is posted in steps of at least this many percentage points.
inline constexpr int PROGRESS_STEP = 4;

// The user agent of the download: the program's name and version.
std::string update_user_agent();

// Whether `url` is https on exactly the host (ASCII case ignored) and port of `download_url`
// ("https://host[:port]"): the only place updates come from.
bool is_download_host_url(std::string_view url, std::string_view download_url);

// GETs `url`, which must pass is_download_host_url, with no redirect followed, the proxy of the
// environment, 30 s to connect and 300 s at most without a byte. Only a 200 whose length (when
// announced) and body stay within INSTALL_DOWNLOAD_LIMIT counts. With an announced length,
// {"type":"update_progress","percent"} is posted each time the share passes the last one posted by
// PROGRESS_STEP (99 at most); 100 is posted at the end of every good body. The bytes, or none for
// any failure.
std::optional<std::string> download_update_bytes(const std::string& url,
                                                 std::string_view download_url,
                                                 const UiEventSender& sender);

}  // namespace bw
