#include "sync/account_store.h"

#include <utility>

namespace bw {
namespace {

std::optional<std::string> account_id(const std::optional<AccountCredentials>& account) {
  if (!account) return std::nullopt;
  return account->account_id;
}

}  // namespace

std::optional<AccountCredentials> CachedAccountStore::account() {
  refresh();
  return account_;
}

bool CachedAccountStore::account_changed() {
  refresh();
  return std::exchange(changed_, false);
}

std::optional<std::string> CachedAccountStore::device_id() {
  if (device_id_) return device_id_;
  const Instant now = clock_.steady_now();
  if (device_read_at_ && now - *device_read_at_ < ACCOUNT_STORE_REFRESH) return std::nullopt;
  device_read_at_ = now;
  device_id_ = read_or_make_device_id();
  return device_id_;
}

void CachedAccountStore::refresh() {
  const Instant now = clock_.steady_now();
  if (read_at_ && now - *read_at_ < ACCOUNT_STORE_REFRESH) return;
  std::optional<AccountCredentials> fresh = read_account();
  // Half an account (no token, or no id) is none.
  if (fresh && (fresh->token.empty() || fresh->account_id.empty())) fresh.reset();
  // The first read is where the run starts, not a change.
  if (read_at_ && account_id(fresh) != account_id(account_)) changed_ = true;
  account_ = std::move(fresh);
  read_at_ = now;
}

}  // namespace bw
