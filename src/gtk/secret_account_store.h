#pragma once
// The account store of the desktop: the Secret Service (GNOME Keyring, KWallet and others)
// through libsecret when one answers on the session bus, else the private file in the data
// folder. In the keyring the account is an item with the attributes application "brindlewick",
// kind "account" and account_id, whose secret is the token; the device id is an item of kind
// "device". Locked items are never unlocked here: no prompt ever comes from a read.

#include <filesystem>
#include <memory>

#include "sync/account_store.h"

namespace bw {

// True when a Secret Service owns its name on the session bus now (none is started for it).
bool secret_service_answers();

// The keyring's store; nothing when the Secret Service cannot be reached.
std::unique_ptr<AccountStore> make_secret_account_store(const Clock& clock);

// The keyring's store when one answers, else the file store at data_dir/account.json.
std::unique_ptr<AccountStore> make_desktop_account_store(const Clock& clock,
                                                         const std::filesystem::path& data_dir);

// Deletes the account and device id items from the keyring, for an uninstall that wipes the
// user's data. Nothing happens when no Secret Service answers (none is started for it). Items in
// a locked collection stay: deleting them would ask for the keyring's password.
void forget_secret_account();

}  // namespace bw
