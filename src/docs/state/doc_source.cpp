/*
 * Compares document sources and names their kinds, looking only at the field that the kind uses.
 */
#include "docs/state/doc_source.h"

namespace qm::docs {

bool DocSource::same_as(const DocSource& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Kind::local:
      return path == other.path;
    case Kind::office:
    case Kind::vault:
      return id == other.id;
    case Kind::new_doc:
      // Holds even for a source compared with itself, so a new document cannot be found again
      // through `same_as`.
      return false;  // every new document is its own
  }
  return false;
}

std::string_view kind_text(DocSource::Kind kind) {
  switch (kind) {
    case DocSource::Kind::local:
      return "local";
    case DocSource::Kind::new_doc:
      return "new";
    case DocSource::Kind::office:
      return "office";
    case DocSource::Kind::vault:
      return "vault";
  }
  return "new";
}

}  // namespace qm::docs
