/*
 * Decides whether typed text names a local file by testing its first characters after trimming.
 * "file:" text goes first through the strict URL reading and then through a lenient one, so it
 * always yields a path. The other forms are tested one by one, and text that fits none gives no
 * path, which leaves the caller to read it another way.
 */
#include "browser/omnibox/local_input_path.h"

#include <algorithm>
#include <string>

#include "browser/omnibox/file_url_path.h"
#include "util/text.h"
#include "util/unicode_space.h"
#include "util/url.h"
#include "util/url_percent.h"
#include "util/utf8.h"

namespace qm::browser {
namespace {

namespace fs = std::filesystem;

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Text after "file:" that is no file URL, taken as an absolute path. Only "%" and two hex digits
// is an escape.
fs::path path_of_file_text(std::string_view text) {
  // The caller has matched the five bytes of "file:", so this offset is in range.
  std::string_view rest = text.substr(5);
  rest.remove_prefix(std::min(rest.find_first_not_of('/'), rest.size()));
  return fs::path("/" + util::utf8_valid(util::url_detail::percent_decode(rest)));
}

std::optional<std::string> home_folder(const config::EnvLookup& env) {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    // A variable set to an empty string counts as unset, so the next name is tried.
    if (const char* value = env(name); value && *value) return std::string(value);
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> local_input_path(std::string_view text, const config::EnvLookup& env) {
  text = util::trim_unicode_space(text);
  if (util::ascii_iequals(text.substr(0, 5), "file:")) {
    if (auto path = path_of_file_url(text)) return path;
    return path_of_file_text(text);
  }
  if (text.empty()) return std::nullopt;
  if (text.front() == '/') {
    if (text.starts_with("//")) return std::nullopt;
    return fs::path(std::string(text));
  }
  if (text.front() == '~' && (text.size() == 1 || text[1] == '/' || text[1] == '\\')) {
    auto home = home_folder(env);
    if (!home) return std::nullopt;
    if (text.size() <= 2) return fs::path(*home);
    // Joined as text: a rest that begins with "/" stays under the home folder.
    if (!home->ends_with('/')) *home += '/';
    return fs::path(*home + std::string(text.substr(2)));
  }
  // The length test guards text[2], and "C:" or "C:x" falls through to no path.
  if (text.size() >= 3 && is_ascii_letter(text[0]) && text[1] == ':' &&
      (text[2] == '\\' || text[2] == '/')) {
    return fs::path(std::string(text));
  }
  if (text.starts_with("\\\\")) return fs::path(std::string(text));
  return std::nullopt;
}

std::optional<fs::path> local_input_path(std::string_view text) {
  return local_input_path(text, config::process_env);
}

}  // namespace qm::browser
