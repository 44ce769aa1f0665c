/*
 * Turns resource-list JSON into Resource values. parse_resources walks the top-level array and
 * hands each entry to read_resource, which checks it field by field and gives up at the first one
 * of the wrong shape. A bad entry therefore costs only itself, and the rest keep their order.
 */
#include "shields/filters/resources.h"

#include <nlohmann/json.hpp>

#include "util/base64.h"

namespace qm::shields::filters {
namespace {

using nlohmann::json;

// A missing or null key counts as an empty list. On false, `out` may hold the strings before the
// bad item; the caller then drops the whole resource.
bool read_strings(const json& entry, const char* key, std::vector<std::string>& out) {
  auto it = entry.find(key);
  if (it == entry.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  for (const json& item : *it) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

std::optional<Resource> read_resource(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  Resource r;
  auto name = entry.find("name");
  if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  r.name = name->get<std::string>();
  if (!read_strings(entry, "aliases", r.aliases) ||
      !read_strings(entry, "dependencies", r.dependencies)) {
    return std::nullopt;
  }
  auto kind = entry.find("kind");
  if (kind == entry.end()) return std::nullopt;
  if (kind->is_string() && kind->get_ref<const std::string&>() == "template") {
    r.is_template = true;
  } else if (kind->is_object() && kind->contains("mime") && (*kind)["mime"].is_string()) {
    r.mime = (*kind)["mime"].get<std::string>();
    // The type goes into a data: URL: no separators of its own.
    if (r.mime.empty() || r.mime.find_first_of(";,\r\n ") != std::string::npos) return std::nullopt;
  } else {
    return std::nullopt;
  }
  auto content = entry.find("content");
  if (content == entry.end() || !content->is_string()) return std::nullopt;
  r.content_base64 = content->get<std::string>();
  // Decoded only as a check: the resource keeps the base64 text.
  if (!util::base64_decode(r.content_base64)) return std::nullopt;
  auto permission = entry.find("permission");
  if (permission != entry.end() && !permission->is_null()) {
    if (!permission->is_number_integer()) return std::nullopt;
    // Range-checked at 64 bits before narrowing: 256 cast straight to 8 bits would become 0, which
    // demands no permission bits.
    auto value = permission->get<std::int64_t>();
    if (value < 0 || value > 255) return std::nullopt;
    r.permission = static_cast<std::uint8_t>(value);
  }
  return r;
}

}  // namespace

std::optional<std::vector<Resource>> parse_resources(std::string_view text) {
  // With exceptions turned off by the last argument, malformed text gives a discarded value
  // instead of a throw.
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<Resource> out;
  for (const json& entry : doc) {
    if (auto r = read_resource(entry)) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace qm::shields::filters
