/*
 * Lets other subsystems use the documents' caller check and body reader by forwarding to the free
 * functions, and looks up a cloud document's id and name under the record lock.
 */
#include "docs/commands/doc_caller_face.h"

#include "docs/commands/doc_caller.h"
#include "docs/commands/request_body.h"

namespace qm::docs {

util::Result<std::string> DocCallerFace::check_doc_caller(const core::Caller& caller,
                                                          std::string_view handle) {
  // The qualifier is needed: inside the class the plain name finds this method and hides the free
  // function.
  return docs::check_doc_caller(docs_, host_, caller, handle);
}

std::optional<DocCloudFile> DocCallerFace::open_doc_cloud_file(const std::string& label) {
  auto open = docs_.open_docs.lock();
  auto it = open->find(label);
  // A closed document and one from another source give the same empty answer.
  if (it == open->end() || it->second.source.kind != DocSource::Kind::office) return std::nullopt;
  return DocCloudFile{it->second.source.id, it->second.name};
}

util::Result<std::vector<std::uint8_t>> DocCallerFace::doc_body_bytes(
    const core::Invocation& call) {
  return request_body_bytes(call);
}

}  // namespace qm::docs
