#include "history/history_file.h"

#include <array>
#include <span>

#include "base/json_read.h"

namespace bw {
namespace {

void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// The member's value, null when absent; a second member of that name is an error.
Result<const JsonNode*> unique_member(const JsonNode& object, std::string_view name) {
  const JsonNode* found = nullptr;
  for (size_t i = 0; i < object.names.size(); ++i) {
    if (object.names[i] != name) continue;
    if (found) return Err("duplicate field `" + std::string(name) + "`");
    found = &object.items[i];
  }
  return found;
}

Result<const JsonNode*> required_member(const JsonNode& object, std::string_view name) {
  auto m = unique_member(object, name);
  if (m && !*m) return Err("missing field `" + std::string(name) + "`");
  return m;
}

Result<SkipReasonKind> read_skip_kind(const JsonNode& v) {
  if (v.kind == JsonNode::Kind::String) {
    if (auto k = skip_reason_kind_from_tag(v.text)) return *k;
    return Err("unknown variant `" + v.text + "`");
  }
  if (v.kind == JsonNode::Kind::UInt && v.uint_value <= 6) {
    return static_cast<SkipReasonKind>(v.uint_value);
  }
  return json_type_error(v, "variant identifier");
}

Result<void> read_record_id(const JsonNode& v, CloseRecord& r) {
  return assign_json(r.id, read_json_string(v));
}
Result<void> read_record_closed_at(const JsonNode& v, CloseRecord& r) {
  return assign_json(r.closed_at, read_json_i64(v));
}
Result<void> read_record_exe(const JsonNode& v, CloseRecord& r) {
  return assign_json(r.exe, read_json_optional_string(v));
}
Result<void> read_record_app_name(const JsonNode& v, CloseRecord& r) {
  return assign_json(r.app_name, read_json_string(v));
}
Result<void> read_record_width(const JsonNode& v, CloseRecord& r) {
  return assign_json(r.width, read_json_f64(v));
}
Result<void> read_record_height(const JsonNode& v, CloseRecord& r) {
  return assign_json(r.height, read_json_f64(v));
}
Result<void> read_record_outcome(const JsonNode& v, CloseRecord& r) {
  return assign_json(r.outcome, read_outcome(v));
}

constexpr std::array<JsonField<CloseRecord>, 7> RECORD_FIELDS{{
    {"id", true, read_record_id},
    {"closed_at", true, read_record_closed_at},
    {"exe", true, read_record_exe},
    {"app_name", true, read_record_app_name},
    {"width", true, read_record_width},
    {"height", true, read_record_height},
    {"outcome", true, read_record_outcome},
}};

}  // namespace

std::optional<SkipReasonKind> skip_reason_kind_from_tag(std::string_view tag) {
  for (uint8_t k = 0; k <= static_cast<uint8_t>(SkipReasonKind::FullScreen); ++k) {
    if (skip_reason_tag(static_cast<SkipReasonKind>(k)) == tag) {
      return static_cast<SkipReasonKind>(k);
    }
  }
  return std::nullopt;
}

void append_skip_reason_json(std::string& out, const SkipReason& reason) {
  out += "{\"kind\":\"";
  out += skip_reason_tag(reason.kind);
  out += '"';
  if (reason.kind == SkipReasonKind::Rule) {
    out += ",\"id\":";
    append_json_string(out, reason.rule_id);
  }
  out += '}';
}

void append_outcome_json(std::string& out, const Outcome& outcome) {
  if (const auto* played = std::get_if<PlayedOutcome>(&outcome)) {
    out += "{\"kind\":\"played\",\"effect\":";
    append_json_string(out, played->effect);
    out += ",\"style\":";
    append_json_string(out, played->style);
    out += played->snapshot ? ",\"snapshot\":true}" : ",\"snapshot\":false}";
    return;
  }
  out += "{\"kind\":\"skipped\",\"reason\":";
  append_skip_reason_json(out, std::get<SkippedOutcome>(outcome).reason);
  out += '}';
}

static void append_file_members(std::string& out, const CloseRecord& r) {
  out += '{';
  append_key(out, "id");
  append_json_string(out, r.id);
  out += ',';
  append_key(out, "closed_at");
  out += std::to_string(r.closed_at);
  out += ',';
  append_key(out, "exe");
  if (r.exe) {
    append_json_string(out, *r.exe);
  } else {
    out += "null";
  }
  out += ',';
  append_key(out, "app_name");
  append_json_string(out, r.app_name);
  out += ',';
  append_key(out, "width");
  out += format_json_f64(r.width);
  out += ',';
  append_key(out, "height");
  out += format_json_f64(r.height);
  out += ',';
  append_key(out, "outcome");
  append_outcome_json(out, r.outcome);
}

void append_history_line(std::string& out, const CloseRecord& record) {
  append_file_members(out, record);
  out += "}\n";
}

std::string write_history_lines(const std::vector<CloseRecord>& records) {
  std::string out;
  out.reserve(records.size() * 200);
  for (const CloseRecord& r : records) append_history_line(out, r);
  return out;
}

void append_history_record_json(std::string& out, const CloseRecord& record) {
  append_file_members(out, record);
  out += ',';
  append_key(out, "title");
  if (record.title) {
    append_json_string(out, *record.title);
  } else {
    out += "null";
  }
  out += record.loaded_from_disk ? ",\"loaded_from_disk\":true}" : ",\"loaded_from_disk\":false}";
}

std::string history_record_json(const CloseRecord& record) {
  std::string out;
  append_history_record_json(out, record);
  return out;
}

Result<SkipReason> read_skip_reason(const JsonNode& v) {
  if (!v.is_object()) return json_type_error(v, "internally tagged enum SkipReason");
  auto kind_node = required_member(v, "kind");
  if (!kind_node) return Err(kind_node.error());
  auto kind = read_skip_kind(**kind_node);
  if (!kind) return Err(kind.error());
  SkipReason reason{*kind, {}};
  if (*kind != SkipReasonKind::Rule) return reason;
  auto id = required_member(v, "id");
  if (!id) return Err(id.error());
  auto text = read_json_string(**id);
  if (!text) return Err(text.error());
  reason.rule_id = std::move(*text);
  return reason;
}

Result<Outcome> read_outcome(const JsonNode& v) {
  if (!v.is_object()) return json_type_error(v, "internally tagged enum Outcome");
  auto kind_node = required_member(v, "kind");
  if (!kind_node) return Err(kind_node.error());
  auto kind = read_json_string(**kind_node);
  if (!kind) return Err(kind.error());
  if (*kind == "skipped") {
    auto reason_node = required_member(v, "reason");
    if (!reason_node) return Err(reason_node.error());
    auto reason = read_skip_reason(**reason_node);
    if (!reason) return Err(reason.error());
    return Outcome{SkippedOutcome{std::move(*reason)}};
  }
  if (*kind != "played") return Err("unknown variant `" + *kind + "`");
  PlayedOutcome played;
  for (auto [name, field] : {std::pair{"effect", &played.effect}, {"style", &played.style}}) {
    auto node = required_member(v, name);
    if (!node) return Err(node.error());
    auto text = read_json_string(**node);
    if (!text) return Err(text.error());
    *field = std::move(*text);
  }
  auto snapshot_node = required_member(v, "snapshot");
  if (!snapshot_node) return Err(snapshot_node.error());
  auto snapshot = read_json_bool(**snapshot_node);
  if (!snapshot) return Err(snapshot.error());
  played.snapshot = *snapshot;
  return Outcome{std::move(played)};
}

Result<CloseRecord> read_close_record(const JsonNode& v) {
  CloseRecord blank;
  blank.loaded_from_disk = true;
  return read_json_record<CloseRecord>(v, "struct CloseRecord",
                                       std::span<const JsonField<CloseRecord>>(RECORD_FIELDS),
                                       RECORD_FIELDS.size(), std::move(blank));
}

Result<CloseRecord> read_history_line(std::string_view line) {
  return read_json_text(line, read_close_record);
}

}  // namespace bw
