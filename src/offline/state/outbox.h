#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm::offline {

// A document edited while the service could not be reached; its bytes are the file's cache file.
struct UploadItem {
  std::string file_id;
  std::string name;
  std::string base_version;  // the service version the edit started from; may be empty
  std::uint64_t queued_ms = 0;
  bool conflict = false;  // the service answered a conflict and the user has not chosen yet
  bool operator==(const UploadItem&) const = default;
};

// A queued assistant request. `body` and `result` are compact JSON texts.
struct AiItem {
  std::string id;
  std::string doc;
  std::string body;
  std::uint64_t queued_ms = 0;
  std::optional<std::string> result;
  bool operator==(const AiItem&) const = default;
};

using OutboxItem = std::variant<UploadItem, AiItem>;

struct CloudEntry {
  std::string name;
  std::string version;  // of the cached bytes; may be empty
  std::uint64_t cached_ms = 0;
  bool operator==(const CloudEntry&) const = default;
};

struct Outbox {
  std::vector<OutboxItem> items;            // in the order they were queued
  std::map<std::string, CloudEntry> cloud;  // by file id, in byte order
  bool operator==(const Outbox&) const = default;
};

inline constexpr std::size_t kMaxCloudEntries = 20;

// How deep an item's JSON may nest: "outbox.bin" puts three levels around it (the file's object,
// "items" and the item), and the reader refuses a file deeper than util::kMaxJsonDepth.
inline constexpr std::size_t kMaxItemJsonDepth = 1021;

// The deepest nesting of arrays and objects in a JSON text (strings are skipped).
std::size_t json_depth(std::string_view json);

// Uploads, plus assistant requests not yet answered.
std::size_t pending_count(const Outbox& outbox);

// The upload of this file, if one is queued.
UploadItem* find_upload(Outbox& outbox, std::string_view file_id);
bool has_upload(const Outbox& outbox, std::string_view file_id);

// The compact JSON text of "outbox.bin": members in their fixed order.
std::string outbox_json(const Outbox& outbox);

// The strict reading of that text: a member given twice, a missing required member, a wrong
// type, an unknown "kind" or anything but white space after the object gives none.
std::optional<Outbox> parse_outbox(std::string_view text);

}  // namespace qm::offline
