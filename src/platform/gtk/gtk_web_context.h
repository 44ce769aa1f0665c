#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/web_context.h"
#include "platform/web_view.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;

namespace qm::platform::gtk {

class WebView;

// The two engine contexts (persistent for app windows, ephemeral for private windows), the
// custom schemes registered on both, and the command handler.
class WebContext final : public platform::WebContext {
 public:
  // data_dir and cache_dir hold the persistent context's cookies, storage and caches.
  WebContext(EventLoop& loop, const std::string& data_dir, const std::string& cache_dir);
  ~WebContext() override;

  bool register_scheme(const std::string& scheme, SchemeHandler handler,
                       SchemeFlags flags = {}) override;
  void set_command_handler(CommandHandler handler) override;

  WebKitWebContext* context(DataStore store) const;
  EventLoop& loop() { return loop_; }
  // A message from the bridge of `view`; answers through `reply`.
  void dispatch(WebView& view, JSCValue* message, WebKitScriptMessageReply* reply);

  struct Scheme;

 private:
  void setup(WebKitWebContext* ctx);

  EventLoop& loop_;
  GObjectPtr<WebKitWebContext> persistent_;
  GObjectPtr<WebKitWebContext> ephemeral_;
  std::map<std::string, std::unique_ptr<Scheme>> schemes_;
  CommandHandler handler_;
};

}  // namespace qm::platform::gtk
