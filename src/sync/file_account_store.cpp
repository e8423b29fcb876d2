#include "sync/file_account_store.h"

#include <nlohmann/json.hpp>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/uuid.h"

namespace bw {
namespace {

using json = nlohmann::json;

// The file is a few lines; anything much larger is not ours.
constexpr size_t ACCOUNT_FILE_LIMIT = 64 * 1024;

enum class Read { Missing, Unreadable, Ok };

// The file's object; a missing file reads as an empty one. A link at the path is not followed.
Read read_object(const std::filesystem::path& path, json& out) {
  out = json::object();
  const Result<std::string> text = read_regular_file(path, ACCOUNT_FILE_LIMIT, LinkPolicy::Refuse);
  if (!text) return text.error_code() == ErrCode::FileMissing ? Read::Missing : Read::Unreadable;
  auto parsed = parse_json_value(*text);
  if (!parsed || !parsed->is_object()) return Read::Unreadable;
  out = std::move(*parsed);
  return Read::Ok;
}

std::string text_member(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<AccountCredentials> FileAccountStore::read_account() {
  json object;
  if (read_object(path_, object) != Read::Ok) return std::nullopt;
  AccountCredentials account{text_member(object, "token"), text_member(object, "account_id")};
  if (account.token.empty() || account.account_id.empty()) return std::nullopt;
  return account;
}

std::optional<std::string> FileAccountStore::read_or_make_device_id() {
  json object;
  // A file that does not read is the user's to mend; it is never replaced.
  if (read_object(path_, object) == Read::Unreadable) return std::nullopt;
  if (std::string id = text_member(object, "device_id"); !id.empty()) return id;
  const std::string id = new_uuid();
  object["device_id"] = id;
  if (!write_file_atomically(in_its_folder(path_), object.dump(2) + "\n",
                             OwnProof::program_data_file())
           .ok())
    return std::nullopt;
  return id;
}

}  // namespace bw
