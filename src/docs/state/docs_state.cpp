/*
 * Answers questions about the open documents by walking their map and handing back copies or
 * counts, so a result can be out of date by the time the caller acts on it. Labels come out in the
 * map's string order, where "doc-10" stands before "doc-2".
 */
#include "docs/state/docs_state.h"

#include <algorithm>

namespace qm::docs {

std::string Docs::next_doc_label() {
  // fetch_add gives the value before the addition: the first label ends in 0, and a tabbed window
  // made next gets "doctabs-1", not "doctabs-0".
  return kDocPrefix + std::to_string(next_window.fetch_add(1));
}

std::string Docs::next_tabs_label() {
  return kDocTabsPrefix + std::to_string(next_window.fetch_add(1));
}

std::vector<std::string> Docs::linked_doc_labels() {
  std::vector<std::string> out;
  for (const auto& [label, doc] : *open_docs.lock()) {
    // A document from any other kind of source is left out even when it has a server_id.
    const bool from_here =
        doc.source.kind == DocSource::Kind::local || doc.source.kind == DocSource::Kind::new_doc;
    if (from_here && doc.server_id) out.push_back(label);
  }
  return out;
}

std::vector<std::string> Docs::waiting_doc_labels() {
  std::vector<std::string> out;
  for (const auto& [label, doc] : *open_docs.lock()) {
    if (doc.waiting) out.push_back(label);
  }
  return out;
}

std::vector<std::pair<std::string, bool>> Docs::doc_copy_flags() {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& [label, doc] : *open_docs.lock()) {
    out.emplace_back(label, doc.cloud_copy_of.has_value());
  }
  return out;
}

std::size_t Docs::count_waiting_saves() {
  // The named guard holds the lock until the count is returned.
  auto open = open_docs.lock();
  return static_cast<std::size_t>(
      std::ranges::count_if(*open, [](const auto& entry) { return entry.second.save_waiting; }));
}

std::optional<std::string> Docs::label_for_path(const std::filesystem::path& path) {
  return label_for_source(DocSource::local(path));
}

std::optional<std::string> Docs::label_for_source(const DocSource& source) {
  for (const auto& [label, doc] : *open_docs.lock()) {
    // When several documents share a source, the first in label order is the answer.
    if (doc.source.same_as(source)) return label;
  }
  return std::nullopt;
}

std::size_t Docs::count_new_documents() {
  auto docs = open_docs.lock();
  return static_cast<std::size_t>(std::count_if(docs->begin(), docs->end(), [](const auto& e) {
    return e.second.source.kind == DocSource::Kind::new_doc;
  }));
}

void remove_label(std::vector<std::string>& labels, const std::string& label) {
  std::erase(labels, label);
}

}  // namespace qm::docs
