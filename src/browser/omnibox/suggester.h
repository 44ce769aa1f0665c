#pragma once

#include <string>

#include "browser/omnibox/suggest_sites.h"
#include "shields/api/shields_service.h"

namespace qm::browser {

class BrowserStateHolder;

// The omnibox's suggestions for the chrome's typed text, as its JSON answer
// (`suggestions_json`). Blocking pool.
class Suggester {
 public:
  virtual ~Suggester() = default;
  virtual std::string suggestions_json(const std::string& typed, bool is_private) = 0;
};

// No suggestions at all.
class NoSuggester final : public Suggester {
 public:
  std::string suggestions_json(const std::string&, bool) override { return "[]"; }
};

// The record's history and bookmarks, the shields' table of well-known sites (read once) and
// the service's suggestions.
class RecordSuggester final : public Suggester {
 public:
  RecordSuggester(BrowserStateHolder& state, shields::ShieldsService& shields,
                  std::string service_origin)
      : state_(state), shields_(shields), service_origin_(std::move(service_origin)) {}
  std::string suggestions_json(const std::string& typed, bool is_private) override;

 private:
  BrowserStateHolder& state_;
  shields::ShieldsService& shields_;
  std::string service_origin_;
  SiteListCache sites_;
};

}  // namespace qm::browser
