/*
 * Turns JSON text into a SiteConfig in two passes and answers host lookups from it. A SAX pass
 * first refuses malformed text and a repeated top-level member; a tree built from the same text is
 * then read member by member. One value of the wrong type drops the whole result, so a caller gets
 * a full configuration or none, and loading from a file turns none into an empty one.
 */
#include "shields/https_upgrade/site_config.h"

#include <nlohmann/json.hpp>
#include <set>

#include "shields/cleaning/redirect_wrappers.h"
#include "util/read_file.h"

namespace qm::shields {

namespace {

using Json = nlohmann::json;

// Sees the members of the top-level object as the parser meets them, since the tree keeps only
// the last of a repeated one.
class TopLevelKeys final : public nlohmann::json_sax<Json> {
 public:
  bool repeated = false;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // In {"ua":{"drm":"x"},"drm":[]} the outer object pushes true and the inner one false, so the
    // inner "drm" is not taken for a repeat of the outer one.
    objects_.push_back(depth_ == 0);
    ++depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    objects_.push_back(false);
    ++depth_;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Returning false aborts the parse and makes sax_parse return false, so a repeated member and
    // a syntax error reach the caller the same way.
    if (objects_.back() && !seen_.insert(name).second) {
      repeated = true;
      return false;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool close() {
    objects_.pop_back();
    --depth_;
    return true;
  }
  std::size_t depth_ = 0;
  std::vector<bool> objects_;  // per open container: is it the top-level object
  std::set<std::string> seen_;
};

// Appends as it goes: on false `out` may already hold the strings before the bad item, so the
// caller must drop it, as parse_site_config does.
bool read_strings(const Json& value, std::vector<std::string>& out) {
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_string()) return false;
    out.push_back(item.get<std::string>());
  }
  return true;
}

bool read_ua(const Json& value, std::map<std::string, std::string>& out) {
  if (!value.is_object()) return false;
  for (const auto& [name, item] : value.items()) {
    if (!item.is_string()) return false;
    out[name] = item.get<std::string>();
  }
  return true;
}

}  // namespace

std::optional<SiteConfig> parse_site_config(std::string_view text) {
  TopLevelKeys keys;
  if (!Json::sax_parse(text, &keys, Json::input_format_t::json, /*strict=*/true)) {
    return std::nullopt;
  }
  const Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  SiteConfig out;
  if (json.is_array()) {
    // The positional form: [] gives an empty configuration, [{"a":"b"}] fills `ua` alone, and a
    // fourth element refuses the text.
    if (json.size() > 3) return std::nullopt;
    if (json.size() > 0 && !read_ua(json[0], out.ua)) return std::nullopt;
    if (json.size() > 1 && !read_strings(json[1], out.drm)) return std::nullopt;
    if (json.size() > 2 && !read_strings(json[2], out.open_in_safari)) return std::nullopt;
    return out;
  }
  if (!json.is_object()) return std::nullopt;
  // An absent member leaves its container empty, but one that is present as null has the wrong
  // type and refuses the text.
  if (auto it = json.find("ua"); it != json.end() && !read_ua(*it, out.ua)) return std::nullopt;
  if (auto it = json.find("drm"); it != json.end() && !read_strings(*it, out.drm)) {
    return std::nullopt;
  }
  if (auto it = json.find("open_in_safari");
      it != json.end() && !read_strings(*it, out.open_in_safari)) {
    return std::nullopt;
  }
  return out;
}

SiteConfig load_site_config(const std::optional<std::filesystem::path>& file) {
  if (!file) return {};
  auto text = util::read_file(*file);
  if (!text) return {};
  return parse_site_config(*text).value_or(SiteConfig{});
}

bool is_drm_site(const SiteConfig& config, std::string_view host) {
  if (host.starts_with("www.")) host.remove_prefix(4);
  for (const std::string& entry : config.drm) {
    if (host_matches(host, entry)) return true;
  }
  return false;
}

}  // namespace qm::shields
