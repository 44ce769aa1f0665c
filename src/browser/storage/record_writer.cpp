/*
 * Turns records into JSON values and into the text of the state files. The *_json functions build
 * ordered objects, so members appear in the order they are assigned, and the *_file_text functions
 * collect them and print them through `pretty`. visits_text goes without a tree and writes its
 * text with append_string and append_number. Member names have to match those that the reading
 * functions look up.
 */
#include <charconv>
#include <nlohmann/json.hpp>

#include "browser/storage/record_json.h"
#include "util/json_text.h"
#include "util/utf8.h"

namespace qm::browser {

namespace {

using Json = nlohmann::ordered_json;

std::string pretty(const Json& value) {
  return util::json_text(value, 2);
}

// Escapes as the library does: the two-character forms where JSON has them, other control
// characters as \u00xx, everything else as UTF-8 with ill-formed sequences as U+FFFD.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t start = i;
      // utf8_next moves `i` past what it read, so the bytes from `start` to `i` are one whole
      // character and can be copied unchanged. A genuine U+FFFD takes the first branch and gives
      // the same three bytes.
      if (util::utf8_next(text, i) == util::kReplacementChar) {
        out += "\xEF\xBF\xBD";
      } else {
        out.append(text.substr(start, i - start));
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

template <typename Int>
void append_number(std::string& out, Int n) {
  // The longest 64-bit value, the lowest signed one, takes 20 characters, so to_chars cannot run
  // out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

}  // namespace

// A name changed here but not in settings_of is skipped as unknown on reading, and the setting
// silently returns to its default.
Json settings_json(const Settings& s) {
  Json j = Json::object();
  j["search"] = s.search;
  j["suggest"] = s.suggest;
  j["language"] = s.language;
  j["bookmarks_bar"] = s.bookmarks_bar;
  j["https_upgrade"] = s.https_upgrade;
  j["shields"] = s.shields;
  j["fingerprinting"] = s.fingerprinting;
  j["stats_ads"] = s.stats_ads;
  j["stats_trackers"] = s.stats_trackers;
  j["stats_bytes"] = s.stats_bytes;
  j["open_at_login"] = s.open_at_login;
  j["lang_set_ms"] = s.lang_set_ms;
  return j;
}

Json site_json(const Site& s) {
  Json j = Json::object();
  j["shields"] = s.shields;
  // Both branches are made Json so that the conditional has one type; null keeps "not set" apart
  // from false.
  j["fingerprinting"] = s.fingerprinting ? Json(*s.fingerprinting) : Json(nullptr);
  j["cookies"] = s.cookies;
  j["scripts_blocked"] = s.scripts_blocked;
  j["http_ok"] = s.http_ok;
  Json perms = Json::object();
  for (const auto& [kind, answer] : s.perms) perms[kind] = answer;
  j["perms"] = std::move(perms);
  return j;
}

// The depth is bounded by kMaxBookmarkDepth, so recursion is safe here.
Json bookmark_json(const Bookmark& b) {
  Json j = Json::object();
  j["id"] = b.id;
  j["title"] = b.title;
  // An unset `url` or `children` is left out, while an empty folder still writes an empty array,
  // which keeps it a folder when read back.
  if (b.url) j["url"] = *b.url;
  if (b.children) {
    Json children = Json::array();
    for (const Bookmark& child : *b.children) children.push_back(bookmark_json(child));
    j["children"] = std::move(children);
  }
  return j;
}

// visits_text writes the same four members in the same order by hand, so a change here has to be
// made there and in visit_of too.
Json visit_json(const Visit& v) {
  Json j = Json::object();
  j["url"] = v.url;
  j["title"] = v.title;
  j["last"] = v.last;
  j["visits"] = v.visits;
  return j;
}

Json download_json(const Download& d) {
  Json j = Json::object();
  j["id"] = d.id;
  j["url"] = d.url;
  j["path"] = d.path;
  j["name"] = d.name;
  j["started"] = d.started;
  j["state"] = d.state;
  j["bytes"] = d.bytes;
  j["total"] = d.total;
  return j;
}

Json tab_json(const Tab& t) {
  Json j = Json::object();
  j["id"] = t.id;
  j["url"] = t.url;
  j["title"] = t.title;
  j["loading"] = t.loading;
  j["pinned"] = t.pinned;
  j["zoom"] = t.zoom;
  j["ads"] = t.ads;
  j["trackers"] = t.trackers;
  // Only a failed load says so: the chrome then shows no padlock for the engine's error line.
  if (t.failed_load) j["failed"] = true;
  if (t.prompt) {
    Json prompt = Json::object();
    prompt["site"] = t.prompt->site;
    prompt["kind"] = t.prompt->kind;
    j["prompt"] = std::move(prompt);
  } else {
    j["prompt"] = nullptr;
  }
  return j;
}

std::string settings_file_text(const Settings& settings) {
  return pretty(settings_json(settings));
}

// The map is sorted by key, so the same sites give the same text whatever the order in which they
// were added.
std::string sites_file_text(const std::map<std::string, Site>& sites) {
  Json j = Json::object();
  for (const auto& [key, site] : sites) j[key] = site_json(site);
  return pretty(j);
}

// No bookmarks give "[]", which load_browser_files answers with the default tree at the next
// start.
std::string bookmarks_file_text(const std::vector<Bookmark>& roots) {
  Json j = Json::array();
  for (const Bookmark& root : roots) j.push_back(bookmark_json(root));
  return pretty(j);
}

std::string downloads_file_text(const std::vector<Download>& downloads) {
  Json j = Json::array();
  for (const Download& d : downloads) {
    // Filtered here because download_json does not write the flag, so nothing in the file could
    // tell a private entry from the others.
    if (!d.is_private) j.push_back(download_json(d));
  }
  return pretty(j);
}

// The largest file and the one written most often (every few seconds while browsing), so its
// compact form is written directly rather than through a JSON tree.
std::string visits_text(const std::vector<Visit>& visits) {
  std::string out = "[";
  // An estimate of 160 bytes a visit, so 1000 visits reserve 160000 bytes at once; longer texts
  // still fit, as the string grows.
  out.reserve(visits.size() * 160);
  for (const Visit& v : visits) {
    // The text is longer than the opening bracket only after a first visit, so the comma comes
    // between visits and an empty list gives "[]".
    if (out.size() > 1) out += ',';
    out += "{\"url\":";
    // URL and title may hold quotes or control characters and need escaping; the member names are
    // fixed and are written as they stand.
    append_string(out, v.url);
    out += ",\"title\":";
    append_string(out, v.title);
    out += ",\"last\":";
    append_number(out, v.last);
    out += ",\"visits\":";
    append_number(out, v.visits);
    out += '}';
  }
  out += ']';
  return out;
}

}  // namespace qm::browser
