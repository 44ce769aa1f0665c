/*
 * Builds file URL text from a path one byte at a time, then lets the URL parser check and
 * serialise it.
 */
#include "browser/omnibox/file_url.h"

#include <string_view>

#include "util/encoding.h"
#include "util/url.h"
#include "util/url_percent.h"

namespace qm::browser {
namespace {

bool kept_in_file_path(unsigned char c) {
  static constexpr std::string_view kKept = "-._~/:@!$&'()*+,;=";
  return util::url_detail::is_ascii_alnum(c) || kKept.find(static_cast<char>(c)) != kKept.npos;
}

}  // namespace

std::string file_url_of_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!path.is_absolute()) return "about:blank";
  std::string url = "file://";
  for (char c : text) {
    if (kept_in_file_path(static_cast<unsigned char>(c))) {
      url += c;
    } else {
      url += util::percent_encode(std::string_view(&c, 1));
    }
  }
  const auto parsed = util::Url::parse(url);
  return parsed ? parsed->href() : "about:blank";
}

}  // namespace qm::browser
