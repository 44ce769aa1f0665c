// Content-blocking lists: WebKit compiles them into a store folder and views take them through
// their user content manager.
#include <webkit2/webkit2.h>

#include <map>
#include <memory>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_view.h"

namespace qm::platform::gtk {
namespace {

struct FilterUnref {
  void operator()(WebKitUserContentFilter* f) const { webkit_user_content_filter_unref(f); }
};

class Filter final : public ContentFilter {
 public:
  explicit Filter(WebKitUserContentFilter* adopted)
      : filter_(adopted), id_(webkit_user_content_filter_get_identifier(adopted)) {}
  const std::string& id() const override { return id_; }
  WebKitUserContentFilter* get() const { return filter_.get(); }

 private:
  std::unique_ptr<WebKitUserContentFilter, FilterUnref> filter_;
  std::string id_;
};

// One asynchronous call: holds the store and the callback until the engine answers.
template <class Done>
struct Call {
  GObjectRef<WebKitUserContentFilterStore> store;
  Done done;
};

template <class Done>
gpointer start(const GObjectRef<WebKitUserContentFilterStore>& store, Done done) {
  return std::make_unique<Call<Done>>(Call<Done>{store, std::move(done)}).release();
}

template <class Done>
std::unique_ptr<Call<Done>> finish(gpointer data) {
  return std::unique_ptr<Call<Done>>(static_cast<Call<Done>*>(data));
}

util::Result<std::shared_ptr<ContentFilter>> filter_result(WebKitUserContentFilter* filter,
                                                           GError* raw_error) {
  GErrorPtr error(raw_error);
  if (!filter) return util::fail(error ? std::string(error->message) : "the list did not compile");
  return std::shared_ptr<ContentFilter>(std::make_shared<Filter>(filter));
}

class FilterStore final : public ContentFilterStore {
 public:
  explicit FilterStore(const std::string& folder)
      : store_(GObjectRef<WebKitUserContentFilterStore>::adopt(
            webkit_user_content_filter_store_new(folder.c_str()))) {}

  void compile(const std::string& id, const std::string& rules_json,
               ContentFilterDone done) override {
    GBytes* bytes = g_bytes_new(rules_json.data(), rules_json.size());
    webkit_user_content_filter_store_save(
        store_.get(), id.c_str(), bytes, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto call = finish<ContentFilterDone>(data);
          GError* error = nullptr;
          auto* filter = webkit_user_content_filter_store_save_finish(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
          call->done(filter_result(filter, error));
        },
        start(store_, std::move(done)));
    g_bytes_unref(bytes);
  }

  void load(const std::string& id, ContentFilterDone done) override {
    webkit_user_content_filter_store_load(
        store_.get(), id.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto call = finish<ContentFilterDone>(data);
          GError* error = nullptr;
          auto* filter = webkit_user_content_filter_store_load_finish(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
          call->done(filter_result(filter, error));
        },
        start(store_, std::move(done)));
  }

  void remove(const std::string& id, std::function<void(bool)> done) override {
    webkit_user_content_filter_store_remove(
        store_.get(), id.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto call = finish<std::function<void(bool)>>(data);
          GError* raw = nullptr;
          const bool ok = webkit_user_content_filter_store_remove_finish(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw);
          GErrorPtr error(raw);
          if (call->done) call->done(ok);
        },
        start(store_, std::move(done)));
  }

  void identifiers(std::function<void(std::vector<std::string>)> done) override {
    webkit_user_content_filter_store_fetch_identifiers(
        store_.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto call = finish<std::function<void(std::vector<std::string>)>>(data);
          gchar** ids = webkit_user_content_filter_store_fetch_identifiers_finish(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), result);
          std::vector<std::string> out;
          for (gchar** p = ids; p && *p; ++p) out.emplace_back(*p);
          g_strfreev(ids);
          call->done(std::move(out));
        },
        start(store_, std::move(done)));
  }

 private:
  GObjectRef<WebKitUserContentFilterStore> store_;
};

}  // namespace

std::unique_ptr<ContentFilterStore> WebContext::open_filter_store(const std::string& folder) {
  g_mkdir_with_parents(folder.c_str(), 0700);
  return std::make_unique<FilterStore>(folder);
}

struct WebContext::CookieFilters {
  struct Slot {
    bool made = false;
    std::shared_ptr<ContentFilter> filter;
    std::vector<std::function<void(std::shared_ptr<ContentFilter>)>> waiting;
  };
  std::unique_ptr<ContentFilterStore> store;
  std::map<BlockedCookies, Slot> slots;
};

void WebContext::cookie_filter(BlockedCookies which,
                               std::function<void(std::shared_ptr<ContentFilter>)> done) {
  if (which == BlockedCookies::none) return done(nullptr);
  if (!cookie_filters_) {
    // Both lists at the first ask: a tab switching sites then finds the other one ready.
    cookie_filters_ = std::make_shared<CookieFilters>();
    cookie_filters_->store = open_filter_store(cookie_rules_dir_);
    for (BlockedCookies kind : {BlockedCookies::third_party, BlockedCookies::all}) {
      const bool third = kind == BlockedCookies::third_party;
      const std::string rules = std::string(R"([{"trigger":{"url-filter":".*")") +
                                (third ? R"(,"load-type":["third-party"])" : "") +
                                R"(},"action":{"type":"block-cookies"}}])";
      std::weak_ptr<CookieFilters> weak = cookie_filters_;
      cookie_filters_->store->compile(third ? "cookies-third-party" : "cookies-all", rules,
                                      [weak, kind](util::Result<std::shared_ptr<ContentFilter>> r) {
                                        auto filters = weak.lock();
                                        if (!filters) return;
                                        CookieFilters::Slot& slot = filters->slots[kind];
                                        slot.made = true;
                                        if (r) slot.filter = *r;
                                        auto waiting = std::move(slot.waiting);
                                        for (auto& w : waiting) w(slot.filter);
                                      });
    }
  }
  CookieFilters::Slot& slot = cookie_filters_->slots[which];
  if (slot.made) return done(slot.filter);
  slot.waiting.push_back(std::move(done));
}

void WebView::apply_filters() {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_.get());
  webkit_user_content_manager_remove_all_filters(ucm);
  for (const auto& f : filters_) {
    webkit_user_content_manager_add_filter(ucm, static_cast<const Filter*>(f.get())->get());
  }
  if (const auto* own = dynamic_cast<const Filter*>(cookie_filter_.get())) {
    webkit_user_content_manager_add_filter(ucm, own->get());
  }
}

void WebView::set_content_filters(const std::vector<std::shared_ptr<ContentFilter>>& filters) {
  on_ui("gtk::WebView::set_content_filters");
  filters_.clear();
  for (const auto& f : filters) {
    // Only lists of this backend's store can be set on its views.
    if (dynamic_cast<const Filter*>(f.get())) filters_.push_back(f);
  }
  apply_filters();
}

void WebView::set_blocked_cookies(BlockedCookies which) {
  on_ui("gtk::WebView::set_blocked_cookies");
  if (which == blocked_cookies_) return;
  blocked_cookies_ = which;
  cookie_filter_.reset();
  apply_filters();
  std::weak_ptr<WebView*> alive = alive_;
  context_.cookie_filter(which, [alive, which](std::shared_ptr<ContentFilter> filter) {
    const auto self = alive.lock();
    if (!self || !*self || (*self)->blocked_cookies_ != which) return;
    (*self)->cookie_filter_ = std::move(filter);
    (*self)->apply_filters();
  });
}

}  // namespace qm::platform::gtk
