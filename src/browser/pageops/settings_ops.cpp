/*
 * Carries out the settings page's operations, and the opening of an address typed or clicked in a
 * page. Reads answer from the browser record or the host directly. Setting changes are handed to
 * the UI thread and waited for, so their answer tells whether that step ran; opening a tab is only
 * posted. Imports and data clearing work on the calling task, which is why these handlers must not
 * run on the UI thread.
 */
#include <exception>
#include <nlohmann/json.hpp>
#include <variant>

#include "browser/downloads/download_list.h"
#include "browser/import/import_tools.h"
#include "browser/model/browser.h"
#include "browser/omnibox/resolve_input.h"
#include "browser/pageops/apply_import.h"
#include "browser/pageops/op_helpers.h"
#include "browser/settings/set_setting.h"
#include "browser/settings/set_site.h"
#include "browser/storage/persistence.h"
#include "browser/storage/record_json.h"
#include "util/json_text.h"

namespace qm::browser::pageops {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Success carries no value, so the page gets null; a failure gives it the error text.
core::Answer status_or_null(const util::Status& status) {
  return status ? null_answer() : core::Answer::error(status.error());
}

// What the wait reports is dropped, so op_clear_data goes on to the downloads and answers null
// either way.
void clear_cookies(PageOpContext& c) {
  (void)wait_for(c, [&](std::function<void()> done) {
    c.host.clear_website_data(c.tab_label, c.is_private, std::move(done));
  });
}

// A dismissed dialog also returns a failure, so the caller has to test `cancelled` before the
// result; otherwise the page would be shown an error for it.
util::Result<ImportResult> run_import(PageOpContext& c, const std::string& id, bool& cancelled) {
  cancelled = false;
  try {
    if (id != "html") return c.import_tools.import_from_browser(id);
    platform::OpenFileRequest request;
    request.title = "Import bookmarks";
    request.filters = {{"Bookmarks", {"*.html", "*.htm"}}};
    request.parent_label = c.window_label;
    std::vector<std::string> paths = c.host.choose_files(request);
    // The order of the tests matters, since front() may not be called on an empty list or string.
    // Only an absolute path goes on: "/home/a/b.html" is imported, "b.html" counts as cancelled.
    if (paths.empty() || paths.front().empty() || paths.front().front() != '/') {
      cancelled = true;
      return util::fail("cancelled");
    }
    return c.import_tools.import_bookmarks_html(paths.front());
  } catch (const std::exception& e) {
    return util::fail(std::string(e.what()));
  }
}

}  // namespace

core::Answer op_settings(PageOpContext& c, const OpArgs&) {
  // The ordered type keeps the keys in the order they are added here.
  OrderedJson answer;
  answer["settings"] = settings_json(c.browser.settings.copy());
  answer["private"] = c.is_private;
  answer["platform"] = "linux";
  answer["lists"] = c.host.lists_version();
  answer["default_browser"] = false;
  return core::Answer::json(util::json_text(answer));
}

core::Answer op_set_lang(PageOpContext& c, const OpArgs& args) {
  // A private window's choice is refused before anything is posted, and the answer says so without
  // being an error.
  if (c.is_private) return core::Answer::json(R"({"stored":false})");
  Json change = {{"language", args.text("lang")}};
  Browser& b = c.browser;
  // The step owns a copy of the change and refers to the browser itself, not to this call's
  // context, so only the browser has to outlive it.
  util::Status ran = run_on_ui_and_wait(c, [&b, change] { set_setting(b, change); });
  if (!ran) return core::Answer::error(ran.error());
  return core::Answer::json(R"({"stored":true})");
}

core::Answer op_set(PageOpContext& c, const OpArgs& args) {
  Json change = args.json();
  // A private window cannot change the stored language.
  if (c.is_private && change.is_object()) change.erase("language");
  Browser& b = c.browser;
  return status_or_null(run_on_ui_and_wait(c, [&b, change] { set_setting(b, change); }));
}

core::Answer op_site_set(PageOpContext& c, const OpArgs& args) {
  Browser& b = c.browser;
  return status_or_null(
      run_on_ui_and_wait(c, [&b, change = args.json()] { set_site(b, change, false); }));
}

core::Answer op_sites(PageOpContext& c, const OpArgs&) {
  // Starts as an object so that no sites gives {} and not null.
  OrderedJson answer = OrderedJson::object();
  {
    // The lock ends with this block, so the text is built without holding up other users of the
    // sites.
    auto sites = c.browser.sites.lock();
    for (const auto& [key, site] : *sites) answer[key] = site_json(site);
  }
  return core::Answer::json(util::json_text(answer));
}

core::Answer op_clear_data(PageOpContext& c, const OpArgs& args) {
  const std::string what = args.text("what");
  // "all" runs the three steps in this order. Any other word matches none of them and still
  // answers null.
  if (what == "history" || what == "all") clear_history_since(c.browser, 0);
  if (what == "cookies" || what == "all") clear_cookies(c);
  if (what == "downloads" || what == "all") clear_finished_downloads(c.browser);
  return null_answer();
}

core::Answer op_set_default_browser(PageOpContext& c, const OpArgs&) {
  c.host.set_default_browser();
  return null_answer();
}

core::Answer op_import_sources(PageOpContext& c, const OpArgs&) {
  // Starts as an array so that no sources gives [] and not null.
  OrderedJson answer = OrderedJson::array();
  for (const ImportSource& s : c.import_tools.list_sources())
    answer.push_back({{"id", s.id}, {"name", s.name}, {"available", s.available}});
  return core::Answer::json(util::json_text(answer));
}

// Runs in two stages: run_import reads the source, then apply_import stores the result and hands
// back the tab URLs to open. If posting that last step fails, the summary is still answered.
core::Answer op_import(PageOpContext& c, const OpArgs& args) {
  const std::string id = args.text("id");
  // Only the boolean false keeps the tabs closed.
  const bool open_tabs = args.flag("tabs", true);
  bool cancelled = false;
  util::Result<ImportResult> result = run_import(c, id, cancelled);
  if (cancelled) return core::Answer::json(R"({"cancelled":true})");
  if (!result) return core::Answer::error(result.error());
  // The posted step may run after this call's context is gone; the host lives as long as the
  // program.
  ImportSummary summary = apply_import(
      c.browser, std::move(result).value(), open_tabs,
      [&host = c.host](std::vector<std::string> urls) {
        (void)host.post_ui([&host, urls = std::move(urls)] { host.import_done_main(urls); });
      });
  return core::Answer::json(import_summary_json(summary));
}

core::Answer op_open(PageOpContext& c, const OpArgs& args) {
  const std::string input = args.text("url");
  const bool new_tab = args.flag("newtab");
  // The lock is held for this statement only; the search setting is copied out, so resolving and
  // the host calls run without it.
  const std::string search = c.browser.settings.lock()->search;
  InputTarget target = resolve_input(input, search);
  // A blocked address answers null, the same as one handed to the question below, so the page
  // can't tell them apart.
  if (std::holds_alternative<InputTarget::Blocked>(target.value)) return null_answer();
  if (auto* other = std::get_if<InputTarget::AskOs>(&target.value)) {
    c.host.ask_open_external(other->url);
    return null_answer();
  }
  const std::string url = std::get<InputTarget::Open>(target.value).url;
  // Checked before posting, because the answer does not wait for the step and could not report a
  // bad address later.
  if (!util::Url::parse(url)) return core::Answer::error("invalid URL");
  // Null means the step was posted, not that the tab has opened. The labels and the address are
  // copied, since the step may run after this call has returned.
  return status_or_null(
      c.host.post_ui([&host = c.host, window = c.window_label, tab = c.tab_label, url, new_tab] {
        host.open_newtab_main(window, tab, url, new_tab);
      }));
}

}  // namespace qm::browser::pageops
