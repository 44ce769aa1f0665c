/*
 * Checks that a handle passes only while an open document on the local engine carries it.
 */
#include "docs/state/local_route_handles.h"

#include <gtest/gtest.h>

namespace qm::docs {
namespace {

// Only a handle of an open document on the local route passes the local host's check.
TEST(LocalRouteHandles, PassOnlyAHandleOfALocalRouteDocument) {
  Docs docs;
  LocalRouteHandles handles(docs);
  OpenDoc on_local;
  on_local.handle = std::string(32, 'a');
  on_local.local_engine = true;
  OpenDoc on_server;
  on_server.handle = std::string(32, 'b');
  {
    auto open = docs.open_docs.lock();
    (*open)["doc-0"] = on_local;
    (*open)["doc-1"] = on_server;
  }
  struct Case {
    std::string handle;
    bool passes;
  };
  // "b" is open but on the server route, "c" belongs to no document, and 31 characters are one
  // short of the handle "a".
  const Case cases[] = {{std::string(32, 'a'), true},
                        {std::string(32, 'b'), false},
                        {std::string(32, 'c'), false},
                        {std::string(31, 'a'), false},
                        {"", false}};
  for (const Case& c : cases) EXPECT_EQ(handles.local_route_handle(c.handle), c.passes) << c.handle;
  // Erased after `handles` was built and had already passed this handle, so the answer must follow
  // the current documents.
  docs.open_docs.lock()->erase("doc-0");
  EXPECT_FALSE(handles.local_route_handle(std::string(32, 'a'))) << "its window is gone";
}

}  // namespace
}  // namespace qm::docs
