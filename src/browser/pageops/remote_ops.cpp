/*
 * Answers the two page operations that fetch through the host, turning exceptions from the fetch
 * into ordinary answers. The new-tab page still gets its answer when the fetch throws, while the
 * source page gets the error text.
 */
#include <exception>
#include <nlohmann/json.hpp>

#include "browser/model/browser.h"
#include "browser/pageops/newtab_answer.h"
#include "browser/pageops/op_helpers.h"

namespace qm::browser::pageops {

core::Answer op_newtab(PageOpContext& c, const OpArgs&) {
  const Settings settings = c.browser.settings.copy();
  NewtabBodies bodies;
  try {
    bodies = c.host.fetch_newtab();
  } catch (const std::exception&) {
    bodies = {};  // the page shows no picture and no pick
  }
  return core::Answer::json(
      newtab_answer(c.is_private, settings, c.browser.env.service_origin, bodies));
}

core::Answer op_source(PageOpContext& c, const OpArgs& args) {
  const std::string url = args.text("url");
  if (url.size() < 4 || !url.starts_with("http")) return core::Answer::error("bad url");
  // Wrapping the call makes a thrown error and a returned one leave through the same check below.
  util::Result<std::string> text = [&]() -> util::Result<std::string> {
    try {
      return c.host.fetch_source(url);
    } catch (const std::exception& e) {
      return util::fail(std::string(e.what()));
    }
  }();
  if (!text) return core::Answer::error(text.error());
  return json_answer(Json{{"text", *text}});
}

}  // namespace qm::browser::pageops
