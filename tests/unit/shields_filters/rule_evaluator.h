#pragma once

// A reading of a content-blocker rule list as the web view applies it, for comparing two lists'
// verdicts on the same loads: rules in order, a matching "block" blocks, a matching
// "ignore-previous-rules" cancels everything before it, a matching "css-display-none" hides its
// selector.

#include <memory>
#include <string>
#include <vector>

namespace qm::shields::filters::testing {

struct Load {
  std::string url;        // as the web view has it: a path after the host, at least "/"
  std::string page_host;  // the top document's host
  std::string type;       // a rule resource type: "image", "fetch", "document", ...
  bool top_frame = true;  // loaded by the top frame (for "document": the top document itself)
  bool third_party = false;
};

struct Verdict {
  bool blocked = false;
  std::vector<std::string> hidden;  // selectors, sorted, once each
  bool operator==(const Verdict&) const = default;
};

class RuleEvaluator {
 public:
  // `rules`: a JSON array of rules. Throws on text that is not one.
  explicit RuleEvaluator(const std::string& rules);
  ~RuleEvaluator();
  RuleEvaluator(const RuleEvaluator&) = delete;
  RuleEvaluator& operator=(const RuleEvaluator&) = delete;

  Verdict check(const Load& load) const;
  std::size_t size() const;

 private:
  struct Data;
  std::unique_ptr<Data> data_;
};

}  // namespace qm::shields::filters::testing
