#include "browser/import/html_bookmarks.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <system_error>
#include <vector>

#include "browser/import/import_common.h"
#include "browser/import/import_folders.h"
#include "browser/import/import_read.h"
#include "util/text.h"

namespace qm::browser {

namespace {

constexpr auto npos = std::string_view::npos;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (std::size_t at; (at = text.find(from, pos)) != std::string::npos; pos = at + from.size()) {
    out.append(text, pos, at - pos);
    out.append(to);
  }
  out.append(text, pos);
  return out;
}

// The URL of a link's start tag: after HREF=" or else href=", up to the next quote inside it.
std::optional<std::string_view> link_url(std::string_view tag) {
  std::size_t at = tag.find("HREF=\"");
  if (at == npos) at = tag.find("href=\"");
  if (at == npos) return std::nullopt;
  const std::size_t start = at + 6;
  const std::size_t end = tag.find('"', start);
  if (end == npos) return std::nullopt;
  return tag.substr(start, end - start);
}

// The next occurrence of a text at or after a position. The scan asks for each text at positions
// that only grow, so an occurrence found earlier stays the answer until the scan passes it, and
// one found missing stays missing: each text is searched for once over the file, however many
// markers lack their ">" or their end tag.
struct Marker {
  std::string_view text;
  std::size_t at = 0;
  bool searched = false;
  std::size_t next(std::string_view low, std::size_t p) {
    if (!searched || (at != npos && at < p)) {
      at = low.find(text, p);
      searched = true;
    }
    return at;
  }
};

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  for (const auto& [from, to] : std::array<std::pair<std::string_view, std::string_view>, 5>{
           {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}}})
    out = replace_all(std::move(out), from, to);
  return out;
}

ImportResult scan_bookmarks_html(std::string_view text) {
  ImportResult result;
  result.source = "html";
  // Same length as the text, so every position found in it is a position of the text.
  const std::string lower = util::ascii_lower(text);
  const std::string_view low = lower;
  ImportFolders folders(result.folders);
  // The open headings' folders; none for one left out (too deep, path too long) and all in it.
  std::vector<std::optional<std::uint32_t>> open;
  auto current = [&open]() -> std::optional<std::uint32_t> {
    return open.empty() ? std::optional<std::uint32_t>(kNoImportFolder) : open.back();
  };
  Marker h3_marker{"<h3"}, a_marker{"<a "}, dl_marker{"</dl"};
  Marker tag_end{">"}, h3_end{"</h3"}, a_end{"</a"};
  std::size_t p = 0;
  while (p < text.size() && result.bookmarks.size() < kMaxImportEntries) {
    const std::size_t h3 = h3_marker.next(low, p);
    const std::size_t a = a_marker.next(low, p);
    const std::size_t dl = dl_marker.next(low, p);
    const std::size_t at = std::min({h3, a, dl});
    if (at == npos) break;
    if (at == h3) {
      const std::size_t gt = tag_end.next(low, at);
      const std::size_t start = gt == npos ? at : gt + 1;
      const std::size_t close = h3_end.next(low, start);
      const std::size_t end = close == npos ? start : close;
      const auto parent = current();
      open.push_back(
          parent ? folders.add(*parent, decode_html_entities(text.substr(start, end - start)))
                 : std::nullopt);
      p = end + 4;
    } else if (at == a) {
      const std::size_t gt = tag_end.next(low, at);
      if (gt == npos) break;  // no title can follow: nothing more to read
      const std::size_t close = a_end.next(low, gt + 1);
      if (close == npos) break;  // a link without its end: dropped, and the scan ends
      const auto url = link_url(text.substr(at, gt - at));
      p = close + 3;
      const auto folder = current();
      if (!url || !is_http_like(*url) || !folder) continue;
      std::string title = import_title(decode_html_entities(text.substr(gt + 1, close - gt - 1)));
      if (title.empty()) title = import_title(*url);
      result.bookmarks.push_back({*folder, std::move(title), decode_html_entities(*url)});
    } else {
      if (!open.empty()) open.pop_back();
      p = at + 4;
    }
  }
  return result;
}

util::Result<ImportResult> import_bookmarks_html(const std::filesystem::path& file) {
  auto text = read_import_file(file, kMaxImportFileBytes);
  if (!text) return util::fail(text.error());
  if (!is_utf8(*text))
    return util::fail(std::make_error_code(std::errc::illegal_byte_sequence).message());
  return scan_bookmarks_html(*text);
}

}  // namespace qm::browser
