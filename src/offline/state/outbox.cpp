/*
 * Converts the outbox to and from its JSON text and answers small questions about the queue.
 * Writing appends the members by hand in a fixed order; reading parses the text into a tree,
 * checks each item by its "kind" and gives up on the first thing that does not fit. The two sides
 * must change together, since a save parses its own text back and is skipped when that fails.
 * Nothing here locks, so callers guard the outbox they pass in.
 */
#include "offline/state/outbox.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "util/json_text.h"
#include "util/strict_json.h"

namespace qm::offline {

namespace {

using Json = nlohmann::ordered_json;

// The text goes through the JSON library for its quotes and escapes, so names and ids may hold any
// character that needs escaping.
void put_string(std::string& out, std::string_view s) {
  out += util::json_text(Json(std::string(s)));
}

void put_member(std::string& out, std::string_view name, bool first = false) {
  if (!first) out += ',';
  put_string(out, name);
  out += ':';
}

void put_upload(std::string& out, const UploadItem& u) {
  out += "{\"kind\":\"upload\"";
  put_member(out, "file_id");
  put_string(out, u.file_id);
  put_member(out, "name");
  put_string(out, u.name);
  put_member(out, "base_version");
  put_string(out, u.base_version);
  put_member(out, "queued_ms");
  out += std::to_string(u.queued_ms);
  put_member(out, "conflict");
  out += u.conflict ? "true" : "false";
  out += '}';
}

void put_ai(std::string& out, const AiItem& a) {
  out += "{\"kind\":\"ai\"";
  put_member(out, "id");
  put_string(out, a.id);
  put_member(out, "doc");
  put_string(out, a.doc);
  put_member(out, "body");
  // The body is already JSON and goes in unquoted, as does the result below. Text that is not
  // valid JSON would make the whole outbox unparsable. An empty body has no JSON form, so null
  // stands in for it.
  out += a.body.empty() ? "null" : a.body;
  put_member(out, "queued_ms");
  out += std::to_string(a.queued_ms);
  put_member(out, "result");
  out += a.result ? *a.result : "null";
  out += '}';
}

// A member that must be there with the right type; none otherwise.
const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, const char* name) {
  const Json* v = member(object, name);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> ms_member(const Json& object, const char* name) {
  const Json* v = member(object, name);
  if (!v) return std::nullopt;
  // Tested first because values from 2^63 on do not fit the signed type and would be refused
  // below. Fractions and negative numbers give none.
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<OutboxItem> read_item(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto kind = text_member(j, "kind");
  if (!kind) return std::nullopt;
  if (*kind == "upload") {
    UploadItem u;
    auto file_id = text_member(j, "file_id");
    auto name = text_member(j, "name");
    auto base = text_member(j, "base_version");
    auto queued = ms_member(j, "queued_ms");
    if (!file_id || !name || !base || !queued) return std::nullopt;
    // "conflict" may be absent and then stays false, but a value of another type still refuses the
    // item.
    if (const Json* c = member(j, "conflict")) {
      if (!c->is_boolean()) return std::nullopt;
      u.conflict = c->get<bool>();
    }
    u.file_id = std::move(*file_id);
    u.name = std::move(*name);
    u.base_version = std::move(*base);
    u.queued_ms = *queued;
    return u;
  }
  if (*kind == "ai") {
    AiItem a;
    auto id = text_member(j, "id");
    auto doc = text_member(j, "doc");
    const Json* body = member(j, "body");
    auto queued = ms_member(j, "queued_ms");
    if (!id || !doc || !body || !queued) return std::nullopt;
    // A null or absent result leaves the request unanswered, so `pending_count` still counts it.
    if (const Json* r = member(j, "result"); r && !r->is_null()) a.result = util::json_text(*r);
    a.id = std::move(*id);
    a.doc = std::move(*doc);
    a.body = util::json_text(*body);
    a.queued_ms = *queued;
    return a;
  }
  return std::nullopt;
}

}  // namespace

// Counts brackets without checking that the text is valid. {"a":[1,"["]} gives 2: the brace makes
// 1, the array 2, and the bracket inside the string is skipped. A bare number gives 0.
std::size_t json_depth(std::string_view json) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : json) {
    if (in_string) {
      // The character after a backslash is passed over whatever it is, so an escaped quote does
      // not end the string, while a quote after an escaped backslash does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The depth is raised before the comparison, so the bracket just opened counts itself.
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A surplus closing bracket is ignored; without the check the unsigned depth would wrap
      // round to a huge value.
      --depth;
    }
  }
  return deepest;
}

std::size_t pending_count(const Outbox& outbox) {
  std::size_t n = 0;
  for (const OutboxItem& item : outbox.items) {
    // Uploads waiting on a conflict answer count too.
    if (std::holds_alternative<UploadItem>(item)) {
      ++n;
    } else if (!std::get<AiItem>(item).result) {
      ++n;
    }
  }
  return n;
}

// The pointer reaches into `items`: adding or removing items may invalidate it, so use it before
// the vector changes. With several uploads of one file the first is returned.
UploadItem* find_upload(Outbox& outbox, std::string_view file_id) {
  for (OutboxItem& item : outbox.items) {
    auto* u = std::get_if<UploadItem>(&item);
    if (u && u->file_id == file_id) return u;
  }
  return nullptr;
}

bool has_upload(const Outbox& outbox, std::string_view file_id) {
  for (const OutboxItem& item : outbox.items) {
    const auto* u = std::get_if<UploadItem>(&item);
    if (u && u->file_id == file_id) return true;
  }
  return false;
}

// An empty outbox gives {"items":[],"cloud":{}}. Items keep their queue order and cloud entries
// follow the map's order, so equal outboxes give equal texts.
std::string outbox_json(const Outbox& outbox) {
  std::string out = "{\"items\":[";
  bool first = true;
  for (const OutboxItem& item : outbox.items) {
    if (!first) out += ',';
    first = false;
    if (const auto* u = std::get_if<UploadItem>(&item)) {
      put_upload(out, *u);
    } else {
      put_ai(out, std::get<AiItem>(item));
    }
  }
  out += "],\"cloud\":{";
  first = true;
  for (const auto& [id, entry] : outbox.cloud) {
    if (!first) out += ',';
    first = false;
    put_string(out, id);
    out += ":{";
    // The first member of an entry takes no comma, as it directly follows the opening brace.
    put_member(out, "name", true);
    put_string(out, entry.name);
    put_member(out, "version");
    put_string(out, entry.version);
    put_member(out, "cached_ms");
    out += std::to_string(entry.cached_ms);
    out += '}';
  }
  out += "}}";
  return out;
}

std::optional<Outbox> parse_outbox(std::string_view text) {
  Json root;
  if (!util::parse_strict_json(text, root) || !root.is_object()) return std::nullopt;
  const Json* items = member(root, "items");
  if (!items || !items->is_array()) return std::nullopt;
  Outbox outbox;
  for (const Json& j : *items) {
    auto item = read_item(j);
    // One bad item refuses the whole text. If it were skipped instead, the next save would write
    // the queue without it and the item would be lost.
    if (!item) return std::nullopt;
    outbox.items.push_back(std::move(*item));
  }
  // "items" is required, but a text without "cloud" is accepted and gives an empty index.
  if (const Json* cloud = member(root, "cloud")) {
    if (!cloud->is_object()) return std::nullopt;
    for (const auto& [id, j] : cloud->items()) {
      if (!j.is_object()) return std::nullopt;
      auto name = text_member(j, "name");
      auto version = text_member(j, "version");
      auto cached = ms_member(j, "cached_ms");
      if (!name || !version || !cached) return std::nullopt;
      outbox.cloud[id] = CloudEntry{std::move(*name), std::move(*version), *cached};
    }
  }
  return outbox;
}

}  // namespace qm::offline
