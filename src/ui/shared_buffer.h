#pragma once
// Large byte payloads between the host and one page (frames of the preview stage, ticket export
// frames). The web engine cannot map host memory into a page, so a page gets an array of exactly
// the buffer's size and hands its bytes back with a POST to the page scheme, naming the buffer by
// an unguessable token: before every message the page sends while it holds the buffer, and when
// it releases it. The host takes such an upload only for a live token, from the web view the
// buffer was posted to, with exactly the buffer's length. Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/page_platform.h"

namespace bw {

class PageHost;

// Larger buffers are refused: the page holds the array and a copy of it while uploading.
inline constexpr size_t SHARED_BUFFER_MAX_BYTES = size_t{256} << 20;
// Uploads go to "<page origin>/__shared-buffer/<token>/write" (the page keeps the buffer) or
// ".../release" (its last upload).
inline constexpr std::string_view SHARED_BUFFER_PATH = "__shared-buffer/";
// The only body type taken: the page's bridge posts the raw bytes of an ArrayBuffer.
inline constexpr std::string_view SHARED_BUFFER_CONTENT_TYPE = "application/octet-stream";

struct SharedBufferRecord;

// The host's handle of one buffer. Dropping the handle closes the buffer.
class SharedBuffer {
 public:
  SharedBuffer(SharedBuffer&& other) noexcept;
  SharedBuffer& operator=(SharedBuffer&& other) noexcept;
  SharedBuffer(const SharedBuffer&) = delete;
  SharedBuffer& operator=(const SharedBuffer&) = delete;
  ~SharedBuffer();

  size_t size() const;
  // 64 lower-case hexadecimal digits; empty for a moved-from handle.
  const std::string& token() const;
  // The bytes the page handed back last, all zero before its first upload; empty once closed.
  std::span<const uint8_t> bytes() const;
  bool is_open() const;
  // The page gave the buffer back; its later uploads are refused.
  bool released_by_page() const;
  // Drops the bytes and invalidates the token; a page still holding the buffer is told so that it
  // sends nothing more. A second close does nothing.
  void close();

 private:
  friend class SharedBufferTable;
  explicit SharedBuffer(std::shared_ptr<SharedBufferRecord> record);
  std::shared_ptr<SharedBufferRecord> record_;
};

// The body of one upload request, read in order. Nothing is read before the request is known to
// be the right page's upload: the engine's body reader is not safe with every kind of body.
class SharedBufferBody {
 public:
  virtual ~SharedBufferBody() = default;
  // The request's Content-Type and Content-Length, when it has them.
  virtual std::string content_type() = 0;
  virtual std::optional<uint64_t> declared_length() = 0;
  // Fills up to `max` bytes and returns how many it filled (fewer only at the end of the body);
  // nothing when reading failed.
  virtual std::optional<size_t> read(uint8_t* dest, size_t max) = 0;
};

struct SharedBufferAnswer {
  int status = 404;
  std::string_view reason = "Not Found";
};

// Whether the page-origin path (as `asset_path_for_uri` gives it) belongs to uploads.
bool is_shared_buffer_path(std::string_view path);

// The buffers of one web runtime: their tokens, the page each was posted to, and the uploads.
class SharedBufferTable {
 public:
  // Hands one message (JSON text of an object) to a page window's bridge; false when the window
  // is gone or the message cannot be delivered.
  using Deliver = std::function<bool(PageWindowId id, const std::string& json)>;

  explicit SharedBufferTable(Deliver deliver);
  ~SharedBufferTable();
  SharedBufferTable(const SharedBufferTable&) = delete;
  SharedBufferTable& operator=(const SharedBufferTable&) = delete;

  // A zero-filled buffer with a fresh random token; nothing for 0 bytes, more than
  // SHARED_BUFFER_MAX_BYTES, or when memory or the random source fail.
  std::optional<SharedBuffer> create(size_t size);
  // Lends the buffer to the page of window `to` with `additional_json` (JSON text; empty means
  // null) as the event's additional data. False when the buffer is closed, did not come from this
  // table or was already posted, when the text is not JSON, or when the delivery fails.
  bool post(SharedBuffer& buffer, PageWindowId to, const std::string& additional_json);
  // Answers one request of window `from` for an upload path: 204 when the bytes were stored.
  // Anything else stores nothing: a method other than POST (405), a token that is unknown,
  // closed, released or posted to another window (404), a Content-Type other than
  // SHARED_BUFFER_CONTENT_TYPE (415), a body of another length (400).
  SharedBufferAnswer accept_upload(std::string_view method, std::string_view path,
                                   PageWindowId from, SharedBufferBody& body);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// Implemented by page platforms whose web engine can carry shared buffers.
class SharedBufferCarrier {
 public:
  virtual ~SharedBufferCarrier() = default;
  // The running web runtime's table; nullptr while no runtime is up.
  virtual SharedBufferTable* shared_buffer_table() = 0;
};

// A buffer for the pages of `pages`; nothing when the web runtime is not running, when the
// platform carries no shared buffers, or when SharedBufferTable::create refuses.
std::optional<SharedBuffer> create_shared_buffer(PageHost& pages, size_t size);

// Lends the buffer to the page of `label` with the additional data; the page's bridge turns it
// into its shared-buffer event. False when the label has no page window or the post fails.
bool post_shared_buffer(PageHost& pages, std::string_view label, SharedBuffer& buffer,
                        const std::string& additional_json);

}  // namespace bw
