// The sync service's answers to a pull, a push and a delete, through the program's own result
// handling. The first byte picks the request and the status; the rest is the answer's body.

#include "fuzz/fuzz_support.h"
#include "support/sync_fakes.h"
#include "sync/canonical_profile.h"

namespace {

void check_profile_reads_back(const bw::SyncProfile& profile) {
  auto value = bw::sync_profile_to_json(profile);
  FUZZ_CHECK(value.ok());
  auto text = bw::compact_json_text(*value);
  FUZZ_CHECK(text.ok());
  auto parsed = bw::parse_json_value(*text);
  FUZZ_CHECK(parsed.ok());
  auto back = bw::sync_profile_from_json(*parsed);
  FUZZ_CHECK(back.ok());
  FUZZ_CHECK(*back == profile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace bw;
  if (size == 0) return 0;
  static constexpr uint16_t STATUSES[] = {200, 403, 409, 429, 500};
  const uint8_t pick = data[0];
  const uint16_t status = STATUSES[(pick >> 2) % std::size(STATUSES)];
  const std::string body(fuzz::input_text(data + 1, size - 1));
  test::SyncRig rig([&](const std::string&, const std::string&) -> Result<HttpResponse> {
    return HttpResponse{status, body};
  });
  {
    std::lock_guard guard(rig.state.lock);
    rig.state.stored.license_id = "acct-1";
    rig.state.stored.last_synced_revision = 3;
    rig.state.phase = SyncPhaseCode::Idle;
  }
  rig.settings.variant_speed_steps["tv"] = 2;
  SyncContext ctx = rig.ctx();
  switch (pick & 3) {
    case 0:
      sync_pull(ctx, true, false);
      break;
    case 1:
      sync_pull(ctx, true, true);
      break;
    case 2:
      sync_push(ctx, 3);
      break;
    default:
      request_sync_delete(ctx);
      break;
  }
  rig.settle();

  // Whatever the answer did, the baseline it saved reads back from sync-state.json.
  for (const StoredSyncState& saved : rig.host.saved) {
    const std::string written = sync_state_to_json(saved);
    fuzz::check_depth_bounded(written);
    auto back = sync_state_from_text(written);
    FUZZ_CHECK(back.ok());
    FUZZ_CHECK(*back == saved);
  }
  std::lock_guard guard(rig.state.lock);
  if (rig.state.held_remote) check_profile_reads_back(rig.state.held_remote->profile);
  return 0;
}
