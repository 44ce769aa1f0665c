#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/web_context.h"
#include "platform/web_view.h"

namespace qm::platform::fake {

class WebView;

// The answer a page would see for one call.
struct CallResult {
  bool answered = false;
  bool ok = false;
  std::string text;  // JSON value text, or the error string
};

class WebContext final : public platform::WebContext {
 public:
  bool register_scheme(const std::string& scheme, SchemeHandler handler,
                       SchemeFlags flags = {}) override;
  void set_command_handler(CommandHandler handler) override;
  // An in-memory store: rules that begin as a JSON array compile, anything else is refused. Stores
  // opened on one folder share what was compiled there.
  std::unique_ptr<ContentFilterStore> open_filter_store(const std::string& folder) override;
  // Drops the store's cookies except those of the kept origins' hosts, and answers at once.
  void clear_website_data(const std::string& private_session,
                          const std::vector<std::string>& keep_origins,
                          std::function<void(bool ok)> done) override;
  WebSandbox sandbox() const override { return sandbox_state; }
  // What sandbox() answers.
  WebSandbox sandbox_state{true, {}};
  // The fake has no processes: it keeps the bounds it was given.
  void limit_process_group(const std::string& group, std::size_t views_per_process) override {
    process_group_sizes[group] = views_per_process;
  }
  std::map<std::string, std::size_t> process_group_sizes;

  bool has_scheme(const std::string& scheme) const { return schemes_.count(scheme) > 0; }
  // Serves a request as the engine would; nullopt when no handler owns the URL's scheme.
  std::optional<SchemeResponse> fetch(const SchemeRequest& request) const;
  // Hands a call to the command handler, as the bridge of `view` would. The answer lands in the
  // returned result (shared, so a later answer shows up there too).
  std::shared_ptr<CallResult> deliver(const WebView& view, const std::string& reported_origin,
                                      PageCall call);

  // The data store a view with these options uses, by name: "persistent", "ephemeral", or
  // "private:" and the session. A private session's store lives while a view of it does.
  static std::string store_of(const WebViewOptions& options);
  void acquire(const std::string& store) { ++views_[store]; }
  void release(const std::string& store);
  // The sessions whose store is alive, by name.
  std::vector<std::string> private_sessions() const;
  // The cookies of a store, shared by all its views.
  std::vector<Cookie>& cookie_jar(const std::string& store) { return jars_[store]; }
  // The stores cleared, by name, in order.
  std::vector<std::string> cleared_stores;
  // While held, the stores' loads wait (a store slow to read); releasing answers them in order.
  void hold_filter_loads() { held_loads_->held = true; }
  void release_filter_loads();

  struct HeldLoads {
    bool held = false;
    std::vector<std::function<void()>> waiting;
  };

 private:
  struct Scheme {
    SchemeHandler handler;
    SchemeFlags flags;
  };
  std::map<std::string, Scheme> schemes_;
  CommandHandler handler_;
  std::map<std::string, int> views_;  // live views per store
  std::map<std::string, std::vector<Cookie>> jars_;
  std::map<std::string, std::shared_ptr<std::map<std::string, std::string>>> filter_folders_;
  std::shared_ptr<HeldLoads> held_loads_ = std::make_shared<HeldLoads>();
};

}  // namespace qm::platform::fake
