#include "ui/shared_buffer.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/json.h"
#include "base/text.h"
#include "ui/page_window.h"

namespace bw {

// Outside the anonymous namespace: SharedBufferRecord, declared in the header, holds one.
struct SharedBufferFree {
  void operator()(uint8_t* p) const { std::free(p); }
};
using Bytes = std::unique_ptr<uint8_t, SharedBufferFree>;

namespace {

constexpr size_t TOKEN_BYTES = 32;

std::optional<std::string> random_token() {
  unsigned char raw[TOKEN_BYTES];
  if (RAND_bytes(raw, sizeof raw) != 1) return std::nullopt;
  static constexpr char HEX[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * TOKEN_BYTES);
  for (unsigned char b : raw) {
    token.push_back(HEX[b >> 4]);
    token.push_back(HEX[b & 15]);
  }
  OPENSSL_cleanse(raw, sizeof raw);
  return token;
}

bool same_token(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

struct SharedBufferTable::Core {
  Deliver deliver;
  std::vector<std::weak_ptr<SharedBufferRecord>> records;
};

struct SharedBufferRecord {
  std::string token;
  size_t size = 0;
  Bytes bytes;  // null once closed
  std::optional<PageWindowId> posted_to;
  bool page_released = false;
  std::weak_ptr<SharedBufferTable::Core> table;
};

// --- SharedBuffer ---

SharedBuffer::SharedBuffer(std::shared_ptr<SharedBufferRecord> record)
    : record_(std::move(record)) {}

SharedBuffer::SharedBuffer(SharedBuffer&& other) noexcept = default;

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& other) noexcept {
  if (this != &other) {
    close();
    record_ = std::move(other.record_);
  }
  return *this;
}

SharedBuffer::~SharedBuffer() { close(); }

size_t SharedBuffer::size() const { return record_ ? record_->size : 0; }

const std::string& SharedBuffer::token() const {
  static const std::string NONE;
  return record_ ? record_->token : NONE;
}

std::span<const uint8_t> SharedBuffer::bytes() const {
  if (!is_open()) return {};
  return {record_->bytes.get(), record_->size};
}

bool SharedBuffer::is_open() const { return record_ && record_->bytes; }

bool SharedBuffer::released_by_page() const { return record_ && record_->page_released; }

void SharedBuffer::close() {
  if (!is_open()) return;
  record_->bytes.reset();
  // The page's bridge stops sending the bytes of a buffer nobody reads any more.
  if (record_->posted_to && !record_->page_released) {
    if (auto core = record_->table.lock()) {
      nlohmann::json notice;
      notice["type"] = "shared_buffer_closed";
      notice["token"] = record_->token;
      core->deliver(*record_->posted_to, to_compact_json(notice));
    }
  }
}

// --- SharedBufferTable ---

bool is_shared_buffer_path(std::string_view path) {
  return path.substr(0, SHARED_BUFFER_PATH.size()) == SHARED_BUFFER_PATH;
}

SharedBufferTable::SharedBufferTable(Deliver deliver) : core_(std::make_shared<Core>()) {
  core_->deliver = std::move(deliver);
}

SharedBufferTable::~SharedBufferTable() = default;

std::optional<SharedBuffer> SharedBufferTable::create(size_t size) {
  if (size == 0 || size > SHARED_BUFFER_MAX_BYTES) return std::nullopt;
  std::optional<std::string> token = random_token();
  if (!token) return std::nullopt;
  // calloc leaves untouched pages to the kernel's zero pages until the page's bytes arrive.
  Bytes bytes(static_cast<uint8_t*>(std::calloc(size, 1)));
  if (!bytes) return std::nullopt;
  auto record = std::make_shared<SharedBufferRecord>();
  record->token = std::move(*token);
  record->size = size;
  record->bytes = std::move(bytes);
  record->table = core_;
  std::erase_if(core_->records, [](const auto& r) { return r.expired(); });
  core_->records.push_back(record);
  return SharedBuffer(std::move(record));
}

bool SharedBufferTable::post(SharedBuffer& buffer, PageWindowId to,
                             const std::string& additional_json) {
  SharedBufferRecord* r = buffer.record_.get();
  if (!buffer.is_open() || r->posted_to || r->table.lock() != core_) return false;
  nlohmann::json additional;
  if (!additional_json.empty()) {
    auto parsed = parse_json_value(additional_json);
    if (!parsed) return false;
    additional = std::move(*parsed);
  }
  nlohmann::json message;
  message["type"] = "shared_buffer";
  message["token"] = r->token;
  message["size"] = r->size;
  message["additional"] = std::move(additional);
  if (!core_->deliver || !core_->deliver(to, to_compact_json(message))) return false;
  r->posted_to = to;
  return true;
}

SharedBufferAnswer SharedBufferTable::accept_upload(std::string_view method, std::string_view path,
                                                    PageWindowId from, SharedBufferBody& body) {
  constexpr SharedBufferAnswer NOT_FOUND{404, "Not Found"};
  constexpr SharedBufferAnswer BAD_LENGTH{400, "Bad Request"};
  if (!is_shared_buffer_path(path)) return NOT_FOUND;
  if (method != "POST") return {405, "Method Not Allowed"};
  const std::string_view rest = path.substr(SHARED_BUFFER_PATH.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return NOT_FOUND;
  const std::string_view token = rest.substr(0, slash);
  const std::string_view action = rest.substr(slash + 1);
  if (action != "write" && action != "release") return NOT_FOUND;

  std::shared_ptr<SharedBufferRecord> record;
  for (const auto& weak : core_->records) {
    auto r = weak.lock();
    if (r && same_token(r->token, token)) record = std::move(r);
  }
  // A page learns nothing about buffers lent to other pages: every refusal looks alike.
  if (!record || !record->bytes || record->page_released || record->posted_to != from) {
    return NOT_FOUND;
  }
  // WebKitGTK 2.50's body reader crashes on bodies that hold blobs (form data, Blob objects).
  // The type keeps form data and untyped blobs out; a blob typed as bytes only gets here from
  // the page the buffer was lent to, with its token.
  if (!ascii_iequals(body.content_type(), SHARED_BUFFER_CONTENT_TYPE)) {
    return {415, "Unsupported Media Type"};
  }
  if (auto declared = body.declared_length(); declared && *declared != record->size) {
    return BAD_LENGTH;
  }
  // Read into fresh memory so that a refused body leaves the stored bytes as they were.
  Bytes incoming(static_cast<uint8_t*>(std::malloc(record->size)));
  if (!incoming) return {507, "Insufficient Storage"};
  std::optional<size_t> got = body.read(incoming.get(), record->size);
  if (!got || *got != record->size) return BAD_LENGTH;
  uint8_t extra = 0;
  std::optional<size_t> more = body.read(&extra, 1);
  if (!more || *more != 0) return BAD_LENGTH;
  record->bytes = std::move(incoming);
  if (action == "release") record->page_released = true;
  return {204, "No Content"};
}

// --- the page host's entry points ---

namespace {

SharedBufferTable* table_of(PageHost& pages) {
  auto* carrier = dynamic_cast<SharedBufferCarrier*>(&pages.platform());
  return carrier ? carrier->shared_buffer_table() : nullptr;
}

}  // namespace

std::optional<SharedBuffer> create_shared_buffer(PageHost& pages, size_t size) {
  SharedBufferTable* table = table_of(pages);
  if (!table) return std::nullopt;
  return table->create(size);
}

bool post_shared_buffer(PageHost& pages, std::string_view label, SharedBuffer& buffer,
                        const std::string& additional_json) {
  const std::optional<PageWindowId> id = pages.find_window(label);
  SharedBufferTable* table = table_of(pages);
  if (!id || !table) return false;
  return table->post(buffer, *id, additional_json);
}

}  // namespace bw
