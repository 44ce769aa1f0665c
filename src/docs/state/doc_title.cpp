/*
 * Composes a document window's title, with a star for unsaved work, and takes the bare name back
 * out of such a title.
 */
#include "docs/state/doc_title.h"

#include "docs/state/shown_name.h"

namespace qm::docs {

bool open_doc_is_dirty(const OpenDoc& doc) {
  switch (doc.source.kind) {
    case DocSource::Kind::office:
    case DocSource::Kind::vault:
      // Changes in a document that cannot be written do not count, so it gets no star.
      return doc.modified && doc.can_write;
    case DocSource::Kind::new_doc:
      return doc.modified || doc.version > 1;
    case DocSource::Kind::local:
      // Clean only when nothing is waiting and the disk has caught up: disk version 3 against
      // version 4 is dirty.
      return doc.modified || doc.pending_write || doc.held_write || doc.disk_version < doc.version;
  }
  return false;
}

std::string doc_window_title(const OpenDoc& doc) {
  std::string title = open_doc_is_dirty(doc) ? "*" : "";
  title += shown_name(doc.name);
  title += kTitleSeparator;
  title += kDocsProduct;
  if (doc.title_suffix) title += " (" + *doc.title_suffix + ")";
  return title;
}

std::string title_base_name(std::string_view title) {
  while (!title.empty() && title.front() == '*') title.remove_prefix(1);
  // A title without the separator is kept whole, apart from its leading stars.
  if (auto at = title.find(kTitleSeparator); at != std::string_view::npos)
    title = title.substr(0, at);
  return std::string(title);
}

}  // namespace qm::docs
