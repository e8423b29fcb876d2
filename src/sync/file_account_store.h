#pragma once
// The account store where no keyring answers: "account.json" in the data folder, readable by
// its owner alone. The user (or a sign-in tool) writes the account into it:
//   {"account_id": "...", "token": "..."}
// and the program adds its "device_id" on first use. Every write goes through a temporary file
// made with mode 0600, so the file is never readable by others once the program wrote it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sync/account_store.h"

namespace bw {

inline constexpr const char* ACCOUNT_FILE_NAME = "account.json";

// Whether the bytes are an account file as the program and a sign-in write it: an object naming
// the account or the device ("token", "account_id" or "device_id", a string).
bool account_text_reads_as_ours(std::string_view text);
// The registry's row of account.json (settings/program_file.h).
struct ProgramFile;
extern const ProgramFile ACCOUNT_ROW;

class FileAccountStore final : public CachedAccountStore {
 public:
  FileAccountStore(std::filesystem::path path, const Clock& clock)
      : CachedAccountStore(clock), path_(std::move(path)) {}

 protected:
  std::optional<AccountCredentials> read_account() override;
  std::optional<std::string> read_or_make_device_id() override;

 private:
  std::filesystem::path path_;
};

}  // namespace bw
