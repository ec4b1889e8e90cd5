#include "web/documents.h"
#include "web/json_text.h"

std::string health_json(const DashboardSnapshot& snapshot) {
  std::string out = "{";
  out += json_string_member("version", kDashboardVersion);
  out += ',';
  out += json_int_member("last_update_ms", snapshot.last_update_ms);
  out += ",\"sources\":[";
  bool first = true;
  for (const auto& [key, status] : snapshot.sources) {
    if (!first) out += ',';
    first = false;
    out += '{';
    out += json_string_member("name", status.name);
    out += ',';
    out += json_string_member("location", status.location);
    out += ',';
    out += json_bool_member("configured", status.configured);
    out += ',';
    out += json_bool_member("active", status.active);
    out += ',';
    out += json_int_member("bytes", status.bytes);
    out += ',';
    out += json_int_member("last_success_ms", status.last_success_ms);
    out += ',';
    out += json_string_member("last_error", status.last_error);
    out += '}';
  }
  out += "]}";
  return out;
}
