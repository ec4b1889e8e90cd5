#include "readers/rules_history.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "readers/clock.h"
#include "readers/rules_file.h"

namespace {

// The extension rule of the listing: from the last dot of the name, unless
// that dot is the name's first byte (".yaml" has no extension).
bool has_yaml_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot);
  return ext == ".yaml" || ext == ".yml";
}

// The entry as the scan's own size and time queries find it (links
// followed), listed under `path`, not yet validated. The queries take the
// walk's own path object, so no path is parsed again per query.
RulesetVersion describe_version(const std::filesystem::directory_entry& entry, std::string path) {
  RulesetVersion version;
  std::error_code ec;
  const std::uintmax_t size = entry.file_size(ec);
  version.bytes = ec ? -1 : static_cast<std::int64_t>(size);
  const std::filesystem::file_time_type written = entry.last_write_time(ec);
  version.modified_ms = ec ? 0 : file_time_to_unix_ms(written);
  version.path = std::move(path);
  return version;
}

void validate_version(RulesetVersion& version) {
  std::string content;
  std::int64_t ignored_bytes = 0;
  std::int64_t ignored_ms = 0;
  validate_rules_file(version.path, content, version.valid, version.error, version.rule_count,
                      ignored_bytes, ignored_ms);
}

}  // namespace

std::vector<RulesetVersion> scan_rules_history(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<RulesetVersion> versions;
  std::error_code ec;
  if (!fs::is_directory(dir, ec) || ec) return versions;
  fs::directory_iterator walk(dir, ec);
  if (ec) return versions;

  const std::string prefix = (!dir.empty() && dir.back() == '/') ? dir : dir + "/";
  // A walk that fails part-way ends the listing with the entries found so far.
  for (; walk != fs::directory_iterator(); walk.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    // Follows a link to its target; a dangling link, or a target that cannot
    // be examined, is passed over like any other non-regular entry.
    if (!walk->is_regular_file(type_ec) || type_ec) continue;
    const std::string name = walk->path().filename().string();
    if (!has_yaml_extension(name)) continue;
    versions.push_back(describe_version(*walk, prefix + name));
  }

  // The order rests on the scan's own queries alone, so only the files that
  // make the list are read: the cost does not grow with older versions.
  std::sort(versions.begin(), versions.end(), [](const RulesetVersion& a, const RulesetVersion& b) {
    return a.modified_ms > b.modified_ms;
  });
  if (versions.size() > kMaxRulesVersions) versions.resize(kMaxRulesVersions);
  for (RulesetVersion& version : versions) validate_version(version);
  return versions;
}
