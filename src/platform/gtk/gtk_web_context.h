#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/gtk_event_loop.h"
#include "platform/web_context.h"
#include "platform/web_view.h"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCValue JSCValue;
typedef struct _GTlsCertificate GTlsCertificate;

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

  // Test and demo builds: also accept server certificates issued by this authority (a PEM file),
  // checked against the host they are presented for. False when the file cannot be read.
  bool trust_authority(const std::string& ca_pem_file);
  // A top-level load failed on its certificate: true when the authority above vouches for it for
  // that URL's host, in which case the certificate is allowed for the host from now on.
  bool accept_certificate(WebKitWebContext* ctx, const std::string& url, GTlsCertificate* cert);

  WebKitWebContext* context(DataStore store) const;
  EventLoop& loop() { return loop_; }
  // A message from the bridge of `view`; answers through `reply`.
  void dispatch(WebView& view, JSCValue* message, WebKitScriptMessageReply* reply);

  struct Scheme;

 private:
  void setup(WebKitWebContext* ctx);

  EventLoop& loop_;
  GObjectRef<WebKitWebContext> persistent_;
  GObjectRef<WebKitWebContext> ephemeral_;
  std::map<std::string, std::unique_ptr<Scheme>> schemes_;
  CommandHandler handler_;
  GObjectRef<GTlsCertificate> authority_;
};

}  // namespace qm::platform::gtk
