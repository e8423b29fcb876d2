#include "sync/file_account_store.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "base/file_change.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/text.h"
#include "base/uuid.h"
#include "settings/dev_log.h"
#include "settings/program_file.h"

namespace bw {
namespace {

using json = nlohmann::json;

enum class Read { Missing, Unreadable, Ok };

// The file's object; a missing file reads as an empty one. A link at the path is not followed.
Read read_object(const std::filesystem::path& path, json& out) {
  out = json::object();
  const Result<std::string> text = read_regular_file(path, ACCOUNT_ROW.limit, LinkPolicy::Refuse);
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

// An account file names the account or the device: a document of other members is not one.
bool account_text_reads_as_ours(std::string_view text) {
  auto parsed = parse_json_value(text);
  if (!parsed || !parsed->is_object()) return false;
  for (const char* key : {"token", "account_id", "device_id"}) {
    if (auto it = parsed->find(key); it != parsed->end() && it->is_string()) return true;
  }
  return false;
}

// The file is a few lines; anything much larger is not ours.
constexpr ProgramFile ACCOUNT_ROW{.folder = ProgramFolder::Data,
                                  .place = ACCOUNT_FILE_NAME,
                                  .reads_as_ours = account_text_reads_as_ours,
                                  .limit = 64 * 1024,
                                  .writer = "the account store (device id, sign-in)",
                                  .cleaned_at_start = true,
                                  .wiped = true,
                                  .at_start = AtStart::Left};

std::optional<AccountCredentials> FileAccountStore::read_account() {
  json object;
  if (read_object(path_, object) != Read::Ok) return std::nullopt;
  AccountCredentials account{text_member(object, "token"), text_member(object, "account_id")};
  if (account.token.empty() || account.account_id.empty()) return std::nullopt;
  // A sign-in token is for its owner's eyes: a file others may read is made private, and the
  // log says so.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
      set_own_file_mode(in_its_folder(path_), st.st_mode & 0700,
                        ACCOUNT_ROW.proof())) {
    log_line("帐户文件 " + escape_controls(path_.string()) +
             " 含登录凭据却可被他人读取，已改为只有本人可读写");
  }
  return account;
}

std::optional<std::string> FileAccountStore::read_or_make_device_id() {
  json object;
  // A file that does not read is the user's to mend; it is never replaced.
  if (read_object(path_, object) == Read::Unreadable) return std::nullopt;
  if (std::string id = text_member(object, "device_id"); !id.empty()) return id;
  const std::string id = new_uuid();
  // The rewrite keeps every member of an account file. A file that is not one (a document of
  // other members) is set aside whole, never lost, and the name gets the device alone.
  json account = json::object();
  if (account_text_reads_as_ours(object.dump())) account = object;
  account["device_id"] = id;
  auto written = write_file_setting_aside(in_its_folder(path_), account.dump(2) + "\n",
                                         ACCOUNT_ROW.proof(), std::chrono::system_clock::now());
  if (!written) return std::nullopt;
  if (*written) say_set_aside("读不出来的帐户文件已另存为 " + (*written)->string());
  return id;
}

}  // namespace bw
