#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "util/result.h"

namespace qm::platform {

// A compiled list of content-blocking rules; views it is set on block and hide what it says.
class ContentFilter {
 public:
  virtual ~ContentFilter() = default;
  virtual const std::string& id() const = 0;
};

using ContentFilterDone = std::function<void(util::Result<std::shared_ptr<ContentFilter>>)>;

// Compiled rule lists kept in a folder on disk by identifier, so that a later start loads them
// instead of compiling again. The rules are the engine's JSON content-blocker format. UI thread;
// every callback runs on the UI thread, once, also when the store is dropped first.
class ContentFilterStore {
 public:
  virtual ~ContentFilterStore() = default;
  // Compiles and stores the rules under `id`, replacing what was there; an error text when the
  // engine refuses them (bad JSON, an unknown action, too many rules).
  virtual void compile(const std::string& id, const std::string& rules_json,
                       ContentFilterDone done) = 0;
  // What was compiled under `id` before; an error when there is none or it cannot be read.
  virtual void load(const std::string& id, ContentFilterDone done) = 0;
  virtual void remove(const std::string& id, std::function<void(bool ok)> done) = 0;
  virtual void identifiers(std::function<void(std::vector<std::string>)> done) = 0;
};

}  // namespace qm::platform
