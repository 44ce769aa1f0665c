/*
 * Works out where a fake view was sent, from its last script or else its url.
 */
#include "main_destination.h"

#include <nlohmann/json.hpp>

namespace qm::shell::testing {

std::string main_destination(const platform::fake::WebView& view) {
  static const std::string head = "(function(p,t){var e=new CustomEvent('quillmark:navigate'";
  if (!view.evals.empty() && view.evals.back().rfind(head, 0) == 0) {
    const std::string& script = view.evals.back();
    // The arguments lie between the last "})(" and the last ");"; in brackets they parse as a JSON
    // array, whose element 1 is the target.
    const auto open = script.rfind("})(");
    const auto close = script.rfind(");");
    if (open != std::string::npos && close != std::string::npos && close > open) {
      auto args = nlohmann::json::parse("[" + script.substr(open + 3, close - open - 3) + "]");
      return args.at(1).get<std::string>();
    }
  }
  return view.url();
}

}  // namespace qm::shell::testing
