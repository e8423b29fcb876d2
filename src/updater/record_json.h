#pragma once
// Helpers shared by the readers and writers of the update manifest and the changelog feed.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "updater/changelog.h"

namespace bw {

// A language-to-text object; null is refused like any other non-object.
inline Result<SummaryMap> read_summary_map(const JsonNode& v) {
  return read_json_map<SummaryMap>(v, read_json_string);
}

template <class J>
J optional_text_json(const std::optional<std::string>& v) {
  return v ? J(*v) : J(nullptr);
}

// Members in ascending byte order of the keys whatever the JSON type, so a hash map's written
// form does not change from run to run.
template <class J, class Map, class Write>
J sorted_object_json(const Map& map, Write write) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  J o = J::object();
  for (const auto* e : entries) o[e->first] = write(e->second);
  return o;
}

}  // namespace bw
