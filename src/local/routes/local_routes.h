#pragma once

#include <string_view>

#include "local/api/local_document_handles.h"
#include "local/transport/request_handler.h"

namespace qm::local {

// The parts of the host behind the routes.
class EngineProxy {
 public:
  virtual ~EngineProxy() = default;
  // A path below "/docs/" that is not refused.
  virtual void proxy(Connection& connection, const LocalRequest& request) = 0;
};
class LocalFilesApi {
 public:
  virtual ~LocalFilesApi() = default;
  // `rest`: the path after "/v1/office/files/"; `handle` passed the caller check.
  virtual void serve(Connection& connection, const LocalRequest& request, std::string_view handle,
                     std::string_view rest, BodyBudget& bodies) = 0;
};
class WopiHost {
 public:
  virtual ~WopiHost() = default;
  virtual void serve(Connection& connection, const LocalRequest& request, BodyBudget& bodies) = 0;
};

// The route table, tested in order on the raw path: "/docs/" (refused paths 403 "forbidden",
// else the engine proxy), GET "/desktop/doc" (the document page), "/wopi/files/" (the WOPI host),
// "/v1/office/files/" (the handle check, 401 "unauthorized", then the files API), else 404
// "not_found".
class LocalRoutes final : public RequestRoutes {
 public:
  LocalRoutes(LocalDocumentHandles& handles, EngineProxy& proxy, LocalFilesApi& files,
              WopiHost& wopi)
      : handles_(handles), proxy_(proxy), files_(files), wopi_(wopi) {}
  void route(Connection& connection, const LocalRequest& request, BodyBudget& bodies) override;

 private:
  LocalDocumentHandles& handles_;
  EngineProxy& proxy_;
  LocalFilesApi& files_;
  WopiHost& wopi_;
};

}  // namespace qm::local
