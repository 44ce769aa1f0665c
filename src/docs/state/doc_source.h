#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::docs {

// Where a document comes from: a file on this computer, a new one, a service office file or a
// service vault item.
struct DocSource {
  enum class Kind { local, new_doc, office, vault };
  Kind kind = Kind::new_doc;
  std::filesystem::path path;  // local
  std::string id;              // office, vault

  static DocSource local(std::filesystem::path p) { return {Kind::local, std::move(p), {}}; }
  static DocSource new_document() { return {Kind::new_doc, {}, {}}; }
  static DocSource office(std::string i) { return {Kind::office, {}, std::move(i)}; }
  static DocSource vault(std::string i) { return {Kind::vault, {}, std::move(i)}; }

  bool is_service() const { return kind == Kind::office || kind == Kind::vault; }
  // The same variant and the same path or id (paths compared component by component).
  bool same_as(const DocSource& other) const;
};

// "local", "new", "office" or "vault".
std::string_view kind_text(DocSource::Kind kind);

}  // namespace qm::docs
