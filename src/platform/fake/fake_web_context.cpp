/*
 * Stands in for the engine's web context with plain maps and no processes or disk. Views take a
 * named data store when they are built and give it back when they are destroyed, and that count
 * decides when a private store's cookies go. A page call passes through deliver, which fills in
 * the caller, checks the origin and hands a Reply to the command handler; the answer lands in a
 * result shared with the caller. Filter stores share their folder's map and one queue of held
 * loads with the context.
 */
#include "platform/fake/fake_web_context.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/fake/fake_web_view.h"
#include "util/url.h"

namespace qm::platform::fake {

bool WebContext::register_scheme(const std::string& scheme, SchemeHandler handler,
                                 SchemeFlags flags) {
  // A second registration is refused and the first handler stays in place.
  if (scheme.empty() || schemes_.count(scheme)) return false;
  schemes_[scheme] = Scheme{std::move(handler), flags};
  return true;
}

void WebContext::set_command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
}

std::optional<SchemeResponse> WebContext::fetch(const SchemeRequest& request) const {
  auto colon = request.url.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto it = schemes_.find(request.url.substr(0, colon));
  if (it == schemes_.end()) return std::nullopt;
  return it->second.handler(request);
}

std::shared_ptr<CallResult> WebContext::deliver(const WebView& view,
                                                const std::string& reported_origin, PageCall call) {
  // The reply closure shares ownership of the result, so a handler may keep its Reply and answer
  // after this method has returned. Until then answered stays false.
  auto result = std::make_shared<CallResult>();
  Reply reply([result](bool ok, std::string text) {
    result->answered = true;
    result->ok = ok;
    result->text = std::move(text);
  });
  // Same rules as the real bridge: the caller's identity comes from our records, and a page whose
  // committed origin differs from what its bridge reports never reaches the handler.
  call.web_view_label = view.label();
  call.window_label = view.window_label();
  call.page_url = view.url();
  if (!same_origin(reported_origin, call.page_url)) {
    reply.reject("forbidden");
    return result;
  }
  // Checked after the origin, so a page with the wrong origin hears "forbidden" whether or not a
  // handler is set.
  if (!handler_) {
    reply.reject("unknown command");
    return result;
  }
  handler_(std::move(call), std::move(reply));
  return result;
}

namespace {
constexpr std::string_view kPrivatePrefix = "private:";
}

std::string WebContext::store_of(const WebViewOptions& options) {
  // A session name takes precedence over the data option.
  if (!options.private_session.empty())
    return std::string(kPrivatePrefix) + options.private_session;
  return options.data == DataStore::ephemeral ? "ephemeral" : "persistent";
}

void WebContext::release(const std::string& store) {
  auto it = views_.find(store);
  // The count drops inside the condition: 2 becomes 1 and returns, 1 becomes 0 and goes on.
  // Erasing the entry at zero keeps private_sessions to stores with live views.
  if (it == views_.end() || --it->second > 0) return;
  views_.erase(it);
  // A private store goes with its last view; the shared ones keep their data.
  if (store.starts_with(kPrivatePrefix)) jars_.erase(store);
}

void WebContext::clear_website_data(const std::string& private_session,
                                    const std::vector<std::string>& keep_origins,
                                    std::function<void(bool)> done) {
  const std::string store =
      private_session.empty() ? "persistent" : std::string(kPrivatePrefix) + private_session;
  cleared_stores.push_back(store);
  std::vector<std::string> hosts;
  for (const std::string& origin : keep_origins)
    if (auto url = util::Url::parse(origin)) hosts.push_back(url->hostname());
  std::erase_if(jars_[store], [&](const Cookie& c) {
    const std::string d = c.domain.starts_with(".") ? c.domain.substr(1) : c.domain;
    return std::none_of(hosts.begin(), hosts.end(), [&](const std::string& h) {
      return h == d || (h.size() > d.size() && h.ends_with("." + d));
    });
  });
  if (done) done(true);
}

std::vector<std::string> WebContext::private_sessions() const {
  std::vector<std::string> out;
  for (const auto& [store, count] : views_) {
    if (store.starts_with(kPrivatePrefix)) out.push_back(store.substr(kPrivatePrefix.size()));
  }
  return out;
}

}  // namespace qm::platform::fake

namespace qm::platform::fake {
namespace {

// Carries the id alone; the rules text stays in the store's map.
class Filter final : public ContentFilter {
 public:
  explicit Filter(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }

 private:
  std::string id_;
};

class FilterStore final : public ContentFilterStore {
 public:
  FilterStore(std::shared_ptr<std::map<std::string, std::string>> saved,
              std::shared_ptr<WebContext::HeldLoads> held)
      : saved_(std::move(saved)), held_(std::move(held)) {}
  void compile(const std::string& id, const std::string& rules_json,
               ContentFilterDone done) override {
    // Looks no further than the first character that is not blank, and a refused list leaves what
    // was saved under the id untouched.
    const auto first = rules_json.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || rules_json[first] != '[') {
      done(util::fail("rules are not a JSON array"));
      return;
    }
    (*saved_)[id] = rules_json;
    done(std::shared_ptr<ContentFilter>(std::make_shared<Filter>(id)));
  }
  void load(const std::string& id, ContentFilterDone done) override {
    // The lookup happens when the answer runs, so a held load sees the lists as they are at
    // release. It captures the shared map and not the store, which may be destroyed while the load
    // waits.
    auto answer = [saved = saved_, id, done = std::move(done)] {
      if (!saved->count(id)) return done(util::fail("no compiled list " + id));
      done(std::shared_ptr<ContentFilter>(std::make_shared<Filter>(id)));
    };
    if (held_->held) return held_->waiting.push_back(std::move(answer));
    answer();
  }
  void remove(const std::string& id, std::function<void(bool)> done) override {
    done(saved_->erase(id) > 0);
  }
  void identifiers(std::function<void(std::vector<std::string>)> done) override {
    std::vector<std::string> ids;
    for (const auto& [id, rules] : *saved_) ids.push_back(id);
    done(ids);
  }

 private:
  std::shared_ptr<std::map<std::string, std::string>> saved_;
  std::shared_ptr<WebContext::HeldLoads> held_;
};

}  // namespace

void WebContext::release_filter_loads() {
  // The flag is cleared and the queue moved out before any load runs. A callback that loads again
  // is then answered at once, and one that holds again fills a fresh queue without disturbing the
  // loop.
  held_loads_->held = false;
  auto waiting = std::move(held_loads_->waiting);
  held_loads_->waiting.clear();
  for (auto& load : waiting) load();
}

std::unique_ptr<ContentFilterStore> WebContext::open_filter_store(const std::string& folder) {
  // The context keeps the map, so compiled lists outlast the store that compiled them and are
  // found when the folder is opened again.
  auto& saved = filter_folders_[folder];
  if (!saved) saved = std::make_shared<std::map<std::string, std::string>>();
  return std::make_unique<FilterStore>(saved, held_loads_);
}

}  // namespace qm::platform::fake
