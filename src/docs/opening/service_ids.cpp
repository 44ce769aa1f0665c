/*
 * Turns the kind, id and name a page gives into a `DocSource` and a name to show, building the
 * source only when the whole id fits the pattern of its kind.
 */
#include "docs/opening/service_ids.h"

#include <algorithm>

#include "util/text.h"
#include "util/unicode_space.h"

namespace qm::docs {

bool is_office_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_vault_id(std::string_view id) {
  // `all_of` is true for an empty range, so the test for an empty id has to stand on its own.
  return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

std::optional<DocSource> service_source(std::string_view kind, std::string_view id) {
  if (kind == "office" && is_office_id(id)) return DocSource::office(std::string(id));
  if (kind == "vault" && is_vault_id(id)) return DocSource::vault(std::string(id));
  return std::nullopt;
}

bool is_blank(std::string_view text) {
  return util::trim_unicode_space(text).empty();
}

std::string service_document_name(std::string_view name) {
  std::string cleaned = util::strip_control_chars(name, kNameLimit);
  // Tested after the stripping, so a name made only of control characters also ends as "Document".
  return is_blank(cleaned) ? "Document" : cleaned;
}

}  // namespace qm::docs
