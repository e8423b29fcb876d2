#pragma once
// The close history's text forms: the line of history.jsonl (seven members, never the title), the
// record as the pages see it (with the title), and the strict reading of both file forms.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "history/records.h"

namespace bw {

inline constexpr const char* HISTORY_FILE_NAME = "history.jsonl";

// The kind a tag names ("rule"); none for an unknown tag.
std::optional<SkipReasonKind> skip_reason_kind_from_tag(std::string_view tag);

// Compact {"kind":...} objects, members in declared order.
void append_skip_reason_json(std::string& out, const SkipReason& reason);
void append_outcome_json(std::string& out, const Outcome& outcome);

// One file line: "id", "closed_at", "exe", "app_name", "width", "height", "outcome", then "\n".
void append_history_line(std::string& out, const CloseRecord& record);
std::string write_history_lines(const std::vector<CloseRecord>& records);

// The page form: the file's members, then "title" (text or null) and "loaded_from_disk".
void append_history_record_json(std::string& out, const CloseRecord& record);
std::string history_record_json(const CloseRecord& record);

// "kind" anywhere among the members, unknown members ignored, every member of the variant
// required, a known member given twice rejected. A reason's kind may be its number 0 to 6.
Result<SkipReason> read_skip_reason(const JsonNode& v);
Result<Outcome> read_outcome(const JsonNode& v);

// An object with the seven members, or an array of the seven values in file order. The record is
// marked loaded from disk and has no title.
Result<CloseRecord> read_close_record(const JsonNode& v);
Result<CloseRecord> read_history_line(std::string_view line);

}  // namespace bw
