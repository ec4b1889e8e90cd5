/*
 * Builds "/api/health" from the version constant and the snapshot's last update time. It adds one
 * object per input source in the order the sources container iterates. The map key is unused,
 * since each object carries the status's own name.
 */
#include "web/documents.h"
#include "web/json_text.h"

std::string health_json(const DashboardSnapshot& snapshot) {
  std::string out = "{";
  append_string_member(out, "version", kDashboardVersion);
  out += ',';
  append_int_member(out, "last_update_ms", snapshot.last_update_ms);
  out += ",\"sources\":[";
  for (const auto& [key, status] : snapshot.sources) {
    // Out ends with "[" before the first source, so only later sources get a comma.
    append_separator(out);
    out += '{';
    append_string_member(out, "name", status.name);
    out += ',';
    append_string_member(out, "location", status.location);
    out += ',';
    append_bool_member(out, "configured", status.configured);
    out += ',';
    append_bool_member(out, "active", status.active);
    out += ',';
    append_int_member(out, "bytes", status.bytes);
    out += ',';
    append_int_member(out, "last_success_ms", status.last_success_ms);
    out += ',';
    append_string_member(out, "last_error", status.last_error);
    out += '}';
  }
  out += "]}";
  return out;
}
