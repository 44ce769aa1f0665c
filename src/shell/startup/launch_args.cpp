/*
 * Sorts launch arguments and links into documents, browser pages, web pages and main-window
 * routes, and sends each kind to the part that opens it. A later start enters through
 * on_second_instance: a lone product link is posted to the event loop and comes back through the
 * listener kept in `app.shared`, while documents go to the offline subsystem and take precedence
 * over links. Both link paths end in handle_launch_urls. Links are handled as valid UTF-8 text,
 * document paths as the bytes that came in.
 */
#include "shell/startup/launch_args.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "browser/api/browser_runtime.h"
#include "core/app.h"
#include "docs/api/docs_runtime.h"
#include "docs/api/office_extension.h"
#include "offline/api/offline_runtime.h"
#include "platform/event_loop.h"
#include "shell/settings/shared.h"
#include "shell/settings/shell_app.h"
#include "shell/startup/startup.h"
#include "shell/windows/app_windows.h"
#include "shell/windows/url_rules.h"
#include "util/json_text.h"
#include "util/text.h"
#include "util/url.h"
#include "util/url_percent.h"
#include "util/utf8.h"

namespace qm::shell {

namespace fs = std::filesystem;

namespace {

// Compares without regard to ASCII case. substr stops at the end of a short string, so a string
// shorter than the prefix simply does not match.
bool lower_starts_with(std::string_view s, std::string_view prefix) {
  return util::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// The colon is part of the value: deep_link_urls compares it with a URL's protocol(), which
// carries the colon too. Both prefixes are 10 characters long, the length the size checks below
// ask for.
constexpr std::string_view kProductScheme = "quillmark:";
constexpr std::string_view kBrowserScheme = "quillmk://";

}  // namespace

std::optional<fs::path> document_arg_path(std::string_view arg,
                                          const std::optional<fs::path>& working_folder) {
  fs::path path;
  if (arg.starts_with("file://")) {
    const auto url = util::Url::parse(arg);
    if (!url || url->scheme() != "file") return std::nullopt;
    const std::string host = url->hostname();
    if (!host.empty() && host != "localhost") return std::nullopt;
    // The URL's path is still percent-encoded; "%20" must become a space again before the file
    // system is asked.
    path = util::url_detail::percent_decode(url->pathname());
  } else {
    // "mailto:" needs its own test because it has no "://" and would otherwise be taken for a
    // relative file name.
    if (arg.find("://") != std::string_view::npos || lower_starts_with(arg, "mailto:")) {
      return std::nullopt;
    }
    path = fs::path(std::string(arg));
    if (path.is_relative()) {
      // The folder is the one the start was made from. Without it a relative name is refused
      // instead of being resolved against this process's own folder.
      if (!working_folder) return std::nullopt;
      path = *working_folder / path;
    }
  }
  // With an error code the queries below return false on failure instead of throwing, so an
  // unreadable path counts as no document.
  std::error_code ec;
  // A folder goes on too, so that the documents say why it does not open.
  if (fs::is_directory(path, ec)) return path;
  if (!docs::is_office_extension(path.extension().string())) return std::nullopt;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

std::vector<std::string> collect_document_args(const std::vector<std::string>& args,
                                               std::size_t skip,
                                               const std::optional<fs::path>& working_folder) {
  std::vector<std::string> out;
  for (std::size_t i = skip; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Options are dropped before any path is built, so "--autostart" is never looked up as a file.
    if (!arg.empty() && arg.front() == '-') continue;
    if (auto p = document_arg_path(arg, working_folder)) out.push_back(p->string());
  }
  return out;
}

std::optional<std::string> route_from_args(const std::vector<std::string>& links) {
  // Walks backwards so that the last accepted link wins. start_route puts the deep links before
  // the arguments, so there an accepted argument beats a deep link.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    if (auto route = route_from_link(*it)) return route;
  }
  return std::nullopt;
}

std::pair<std::vector<std::string>, std::vector<std::string>> split_product_scheme_urls(
    const std::vector<std::string>& items) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& s : items) {
    (s.size() >= 10 && lower_starts_with(s, kProductScheme) ? out.first : out.second).push_back(s);
  }
  return out;
}

std::pair<std::vector<std::string>, std::vector<std::string>> split_web_links(
    const std::vector<std::string>& items) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const std::string& s : items) {
    // An http(s) link that route_from_link accepts belongs to the main window and so lands in the
    // second list with everything else.
    const bool web = lower_starts_with(s, "http://") || lower_starts_with(s, "https://");
    (web && !route_from_link(s) ? out.first : out.second).push_back(s);
  }
  return out;
}

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args) {
  // Exactly the program path and one argument: with a second argument no link is taken here, even
  // when one of them has the product scheme.
  if (args.size() != 2) return {};
  const auto url = util::Url::parse(args[1]);
  if (!url || url->protocol() != kProductScheme) return {};
  return {args[1]};
}

// Browser pages open as they are met, web pages after them. The main window is touched only when
// something else is left over: it goes to the last accepted route, or is just shown when none is
// accepted.
void handle_launch_urls(ShellApp& app, SubsystemRuntimes& subsystems,
                        const std::vector<std::string>& links) {
  std::vector<std::string> rest;
  for (const std::string& s : links) {
    if (s.size() >= 10 && lower_starts_with(s, kBrowserScheme)) {
      subsystems.browser.open_internal_link(app, s);
    } else {
      rest.push_back(s);
    }
  }
  if (rest.empty()) return;
  auto [web, others] = split_web_links(rest);
  for (const std::string& url : web) subsystems.browser.request_open_url(app, url);
  if (others.empty()) return;
  if (auto route = route_from_args(others)) {
    navigate_main(app, *route);
  } else {
    show_main_window(app);
  }
}

std::vector<std::string> browser_links(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Setup passes the arguments as they came, so each is made valid text here before it is
    // matched or handed on.
    const std::string link = util::utf8_valid(args[i]);
    const bool page = link.size() >= 10 && lower_starts_with(link, kBrowserScheme);
    if (page || !split_web_links({link}).first.empty()) out.push_back(link);
  }
  return out;
}

std::vector<std::string> launch_args_as_text(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const std::string& a : args) out.push_back(util::utf8_valid(a));
  return out;
}

void on_second_instance(ShellApp& app, SubsystemRuntimes& subsystems,
                        const std::vector<std::string>& raw_args,
                        const std::optional<fs::path>& raw_folder) {
  const std::vector<std::string> args = launch_args_as_text(raw_args);
  // The deep-link facility's part: a lone product-scheme link arrives later as an event.
  const std::vector<std::string> links = deep_link_urls(args);
  if (!links.empty()) {
    const std::string payload = util::json_text(nlohmann::json(links));
    // The payload is copied into the task because this function has returned by the time it runs;
    // `app` is held by reference and must outlive the loop's work.
    app.platform.loop.post([&app, payload] { deliver_deep_link_event(app.shared, payload); });
  }
  // Document paths stay bytes: a name that is not UTF-8 must still name its file.
  const std::vector<std::string> docs = collect_document_args(raw_args, 1, raw_folder);
  // Documents end the handling here: links given beside them are not followed.
  if (!docs.empty()) {
    subsystems.offline.open_local_file_gated(app, docs);
    return;
  }
  // The program path is no argument: only what follows it says where the start goes.
  const std::vector<std::string> given(args.begin() + std::min<std::size_t>(1, args.size()),
                                       args.end());
  // A lone product link leaves both lists below without work: `others` is empty and `product` is
  // not, so nothing is shown here and the posted event decides where the window goes.
  auto [product, others] = split_product_scheme_urls(given);
  if (!others.empty()) {
    handle_launch_urls(app, subsystems, others);
  } else if (product.empty()) {
    show_main_window(app);
  }
}

void listen_deep_link_events(ShellApp& app, SubsystemRuntimes& subsystems) {
  // The listener keeps references, so `app` and `subsystems` must live as long as events can be
  // delivered.
  app.shared.deep_link_listener = [&app, &subsystems](const std::string& payload) {
    on_deep_link_event(app, subsystems, payload);
  };
}

void deliver_deep_link_event(Shared& shared, const std::string& payload) {
  if (shared.deep_link_listener) shared.deep_link_listener(payload);
}

void on_deep_link_event(ShellApp& app, SubsystemRuntimes& subsystems, const std::string& payload) {
  // Parsing without exceptions gives a discarded value for malformed text, which the next line
  // drops.
  const auto value = nlohmann::json::parse(payload, nullptr, false);
  if (value.is_discarded() || !value.is_array()) return;
  std::vector<std::string> links;
  for (const auto& item : value) {
    // All or nothing: one item that is no string or no URL drops the whole event, since links are
    // routed only after the loop has accepted every one.
    if (!item.is_string()) return;
    std::string link = item.get<std::string>();
    if (!util::Url::parse(link)) return;
    // As written: the routing resolves its dot segments itself (in href they would already be
    // resolved, past the link's section).
    links.push_back(std::move(link));
  }
  handle_launch_urls(app, subsystems, links);
}

}  // namespace qm::shell
