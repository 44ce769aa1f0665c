/*
 * Reads the text of the state files back into records. read_file_text parses the text and passes
 * the JSON tree to a converter, which checks each known member through Members or by hand and
 * fills the record. One broken rule gives none for the whole file, so a caller never sees a partly
 * read list. Members and the bookmark frames point into the JSON tree, which therefore has to
 * outlive them.
 */
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "browser/storage/record_json.h"
#include "util/strict_json.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;
using Type = Json::value_t;

// The parser stores a number without a minus sign as unsigned and one with it as signed, so -5
// gives none, and so does 1.0, which is stored as a float.
std::optional<std::uint64_t> as_u64(const Json& v) {
  if (v.type() == Type::number_unsigned) return v.get<std::uint64_t>();
  // "-0" arrives as a signed zero.
  if (v.type() == Type::number_integer && v.get<std::int64_t>() == 0) return 0;
  return std::nullopt;
}

// Non-negative numbers arrive as unsigned and are taken up to 9223372036854775807; one more gives
// none instead of wrapping to a negative value.
std::optional<std::int64_t> as_i64(const Json& v) {
  if (v.type() == Type::number_integer) return v.get<std::int64_t>();
  if (v.type() == Type::number_unsigned &&
      v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  return std::nullopt;
}

// The members of one record object. Each read answers false when the member breaks a rule;
// an optional member that is absent leaves the field as it is.
class Members {
 public:
  // The value must be an object, which the converters check first. On any other type `find` finds
  // nothing, and a record with only optional members would be accepted with its defaults.
  explicit Members(const Json& object) : object_(object) {}

  // The pointer leads into the object and is null only when the member is absent; a JSON null
  // gives a pointer to a null value.
  const Json* find(const char* name) const {
    auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }
  bool text(const char* name, std::string& out, bool required) const {
    return read(name, required, [&out](const Json& v) {
      if (!v.is_string()) return false;
      out = v.get<std::string>();
      return true;
    });
  }
  bool boolean(const char* name, bool& out, bool required) const {
    return read(name, required, [&out](const Json& v) {
      if (!v.is_boolean()) return false;
      out = v.get<bool>();
      return true;
    });
  }
  bool u64(const char* name, std::uint64_t& out, bool required) const {
    return read(name, required, [&out](const Json& v) {
      const auto n = as_u64(v);
      if (n) out = *n;
      return n.has_value();
    });
  }
  bool u32(const char* name, std::uint32_t& out, bool required) const {
    return read(name, required, [&out](const Json& v) {
      const auto n = as_u64(v);
      // Checked before the cast: 4294967296 is refused, where the cast alone would make it 0.
      if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return false;
      out = static_cast<std::uint32_t>(*n);
      return true;
    });
  }
  bool i64(const char* name, std::int64_t& out, bool required) const {
    return read(name, required, [&out](const Json& v) {
      const auto n = as_i64(v);
      if (n) out = *n;
      return n.has_value();
    });
  }

 private:
  // Every typed read ends here. `required` decides only about an absent member; one that is
  // present has to pass `take` even when optional, so a null fails as a wrong type.
  template <typename F>
  bool read(const char* name, bool required, F&& take) const {
    const Json* v = find(name);
    if (!v) return !required;
    return take(*v);
  }

  const Json& object_;
};

constexpr bool kRequired = true;
constexpr bool kOptional = false;

// Starts from the defaults, so a file written before a setting existed still reads, and "{}" gives
// the defaults. The chain stops at the first broken member, and the half-filled record is dropped.
std::optional<Settings> settings_of(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const Members m(j);
  Settings s = default_settings();
  if (m.text("search", s.search, kOptional) && m.boolean("suggest", s.suggest, kOptional) &&
      m.text("language", s.language, kOptional) &&
      m.boolean("bookmarks_bar", s.bookmarks_bar, kOptional) &&
      m.boolean("https_upgrade", s.https_upgrade, kOptional) &&
      m.text("shields", s.shields, kOptional) &&
      m.boolean("fingerprinting", s.fingerprinting, kOptional) &&
      m.u64("stats_ads", s.stats_ads, kOptional) &&
      m.u64("stats_trackers", s.stats_trackers, kOptional) &&
      m.u64("stats_bytes", s.stats_bytes, kOptional) &&
      m.boolean("open_at_login", s.open_at_login, kOptional) &&
      m.u64("lang_set_ms", s.lang_set_ms, kOptional)) {
    return s;
  }
  return std::nullopt;
}

std::optional<Site> site_of(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const Members m(j);
  Site s;
  if (!m.text("shields", s.shields, kOptional) || !m.text("cookies", s.cookies, kOptional) ||
      !m.boolean("scripts_blocked", s.scripts_blocked, kOptional) ||
      !m.boolean("http_ok", s.http_ok, kOptional)) {
    return std::nullopt;
  }
  // Handled apart from Members because null is allowed: null and absent both leave the field
  // unset, which is distinct from false.
  if (const Json* fp = m.find("fingerprinting"); fp && !fp->is_null()) {
    if (!fp->is_boolean()) return std::nullopt;
    s.fingerprinting = fp->get<bool>();
  }
  if (const Json* perms = m.find("perms")) {
    if (!perms->is_object()) return std::nullopt;
    // Any kind and any answer text is kept; an answer that is not a string refuses the site, and
    // with it the whole file.
    for (const auto& [kind, answer] : perms->items()) {
      if (!answer.is_string()) return std::nullopt;
      s.perms[kind] = answer.get<std::string>();
    }
  }
  return s;
}

// A node without its children; `children` is set to the JSON list still to be read, if any.
std::optional<Bookmark> bookmark_node_of(const Json& j, const Json*& children) {
  children = nullptr;
  if (!j.is_object()) return std::nullopt;
  const Members m(j);
  Bookmark b;
  if (!m.text("id", b.id, kRequired) || !m.text("title", b.title, kRequired)) return std::nullopt;
  if (const Json* url = m.find("url"); url && !url->is_null()) {
    if (!url->is_string()) return std::nullopt;
    b.url = url->get<std::string>();
  }
  if (const Json* list = m.find("children"); list && !list->is_null()) {
    if (!list->is_array()) return std::nullopt;
    // Set even for an empty list, so a folder without entries reads back as a folder and not as a
    // node without children.
    b.children.emplace();
    children = list;
  }
  return b;
}

// Without recursion: one frame per open list, at most kMaxBookmarkDepth of them. Only the
// innermost list grows, so the pointers to the lists further out stay valid.
std::optional<std::vector<Bookmark>> bookmarks_of(const Json& j) {
  if (!j.is_array()) return std::nullopt;
  // A list being read: the JSON array, the index of its next element and the vector that receives
  // the nodes.
  struct Frame {
    const Json* source;
    std::size_t next;
    std::vector<Bookmark>* out;
  };
  std::vector<Bookmark> roots;
  std::vector<Frame> frames{{&j, 0, &roots}};
  while (!frames.empty()) {
    Frame& top = frames.back();
    if (top.next == top.source->size()) {
      frames.pop_back();
      continue;
    }
    const Json* children = nullptr;
    // `next` advances before a child frame is pushed, because the push may move the frames and
    // leave `top` dangling.
    auto node = bookmark_node_of((*top.source)[top.next++], children);
    if (!node) return std::nullopt;
    top.out->push_back(std::move(*node));
    if (children && !children->empty()) {
      // The roots count as the first level. An empty list opens no frame, so it is accepted even
      // on the deepest level.
      if (frames.size() >= kMaxBookmarkDepth) return std::nullopt;
      frames.push_back({children, 0, &*top.out->back().children});
    }
  }
  return roots;
}

// All four members are required, so one visit without a title refuses the whole history.
std::optional<Visit> visit_of(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const Members m(j);
  Visit v;
  if (m.text("url", v.url, kRequired) && m.text("title", v.title, kRequired) &&
      m.i64("last", v.last, kRequired) && m.u32("visits", v.visits, kRequired)) {
    return v;
  }
  return std::nullopt;
}

std::optional<Download> download_of(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  const Members m(j);
  Download d;
  if (m.text("id", d.id, kRequired) && m.text("url", d.url, kRequired) &&
      m.text("path", d.path, kRequired) && m.text("name", d.name, kRequired) &&
      m.i64("started", d.started, kRequired) && m.text("state", d.state, kRequired) &&
      m.u64("bytes", d.bytes, kRequired) && m.u64("total", d.total, kOptional)) {
    return d;
  }
  return std::nullopt;
}

// Keeps the order of the array. An empty array gives an empty list, not none; the first refused
// element ends the reading with none.
template <typename T, typename F>
std::optional<std::vector<T>> list_of(const Json& j, F&& element) {
  if (!j.is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(j.size());
  for (const Json& e : j) {
    auto v = element(e);
    if (!v) return std::nullopt;
    out.push_back(std::move(*v));
  }
  return out;
}

// The return type is taken from the converter, because the two returns, nullopt and the
// converter's optional, would not deduce to one type.
template <typename F>
auto read_file_text(std::string_view text, F&& convert) -> decltype(convert(Json())) {
  Json j;
  if (!util::parse_strict_json(text, j)) return std::nullopt;
  return convert(j);
}

}  // namespace

std::optional<Settings> read_settings(std::string_view text) {
  return read_file_text(text, settings_of);
}

std::optional<std::map<std::string, Site>> read_sites(std::string_view text) {
  return read_file_text(text, [](const Json& j) -> std::optional<std::map<std::string, Site>> {
    if (!j.is_object()) return std::nullopt;
    std::map<std::string, Site> sites;
    for (const auto& [key, value] : j.items()) {
      auto site = site_of(value);
      if (!site) return std::nullopt;
      // Keys are already unique in the JSON tree, so emplace does not meet an existing entry.
      sites.emplace(key, std::move(*site));
    }
    return sites;
  });
}

// An empty list is a valid result here; load_browser_files is what replaces it with the default
// tree.
std::optional<std::vector<Bookmark>> read_bookmarks(std::string_view text) {
  return read_file_text(text, bookmarks_of);
}

std::optional<std::vector<Download>> read_downloads(std::string_view text) {
  return read_file_text(text, [](const Json& j) { return list_of<Download>(j, download_of); });
}

std::optional<std::vector<Visit>> read_visits(std::string_view text) {
  return read_file_text(text, [](const Json& j) { return list_of<Visit>(j, visit_of); });
}

}  // namespace qm::browser
