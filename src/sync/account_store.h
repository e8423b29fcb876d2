#pragma once
// The signed-in account as the online services see it. The store lies outside the program (the
// desktop's keyring or a private file); the services rely only on these answers. The token is a
// secret: it goes into request bodies and nowhere else (no file of ours, no page state, no log).

#include <chrono>
#include <optional>
#include <string>

#include "base/clock.h"

namespace bw {

struct AccountCredentials {
  std::string token;
  std::string account_id;  // not a secret: sync-state.json keeps it as "license_id"

  bool operator==(const AccountCredentials&) const = default;
};

class AccountStore {
 public:
  virtual ~AccountStore() = default;
  // The signed-in account's token and id; nothing while no account is signed in.
  virtual std::optional<AccountCredentials> account() = 0;
  // True when the signed-in account changed (signed in, out, or another one) since the last
  // call; the main loop asks once per turn.
  virtual bool account_changed() = 0;
  // The opaque identifier sent with usage counts; nothing when there is none.
  virtual std::optional<std::string> device_id() = 0;
};

// The signed-in account when the store supplies both a token and an account id now.
inline std::optional<AccountCredentials> signed_in_account(AccountStore& store) {
  auto account = store.account();
  if (!account || account->token.empty() || account->account_id.empty()) return std::nullopt;
  return account;
}

// True when the store supplies a token (and the account id with it) now.
inline bool has_account_token(AccountStore& store) { return signed_in_account(store).has_value(); }

// A store reads its keyring or file at most this often; the main loop asks every turn.
inline constexpr std::chrono::seconds ACCOUNT_STORE_REFRESH{2};

// A store over a source that is slow to ask (a keyring over D-Bus, a file): its answers are
// read at most every ACCOUNT_STORE_REFRESH and kept in between, and a change of the account id
// between two reads is reported once. A change of token alone is no change of account.
class CachedAccountStore : public AccountStore {
 public:
  explicit CachedAccountStore(const Clock& clock) : clock_(clock) {}
  std::optional<AccountCredentials> account() final;
  bool account_changed() final;
  std::optional<std::string> device_id() final;

 protected:
  // One read of the source's account; nothing when none is signed in or it cannot be read.
  virtual std::optional<AccountCredentials> read_account() = 0;
  // The kept device identifier; made (a random version-4 UUID) and kept on first use. Nothing
  // when the source cannot keep one now.
  virtual std::optional<std::string> read_or_make_device_id() = 0;

 private:
  void refresh();

  const Clock& clock_;
  std::optional<AccountCredentials> account_;
  std::optional<Instant> read_at_;
  bool changed_ = false;
  std::optional<std::string> device_id_;
  std::optional<Instant> device_read_at_;
};

// A store that holds what it is given: the tests', and the program's when it runs without the
// desktop's. Starts signed out.
class MemoryAccountStore final : public AccountStore {
 public:
  std::optional<AccountCredentials> account() override { return account_; }
  bool account_changed() override {
    const bool changed = changed_;
    changed_ = false;
    return changed;
  }
  std::optional<std::string> device_id() override { return device_id_; }

  // Signs in (or out, with nothing) and notes the change for the next account_changed.
  void set_account(std::optional<AccountCredentials> account) {
    account_ = std::move(account);
    changed_ = true;
  }
  void set_device_id(std::optional<std::string> id) { device_id_ = std::move(id); }

 private:
  std::optional<AccountCredentials> account_;
  std::optional<std::string> device_id_;
  bool changed_ = false;
};

}  // namespace bw
