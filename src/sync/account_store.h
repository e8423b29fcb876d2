#pragma once
// The signed-in account as the online services see it. The store lies outside the program (the
// desktop's keyring or a private file); the services rely only on these answers. The token is a
// secret: it goes into request bodies and nowhere else (no file of ours, no page state, no log).

#include <optional>
#include <string>

namespace bw {

struct AccountCredentials {
  std::string token;
  std::string account_id;  // not a secret: sync-state.json keeps it as "license_id"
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

// A store that holds what it is given: the program's until the desktop's store is built, and the
// tests'. Starts signed out.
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
