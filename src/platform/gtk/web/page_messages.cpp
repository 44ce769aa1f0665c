// Page-world message handlers of a web view (window.webkit.messageHandlers.<name>).
#include <webkit2/webkit2.h>

#include "platform/gtk/web/page_scripts.h"
#include "platform/gtk/web/web_view.h"

namespace qm::platform::gtk {

namespace {

// Runs for each message posted to a registered name. Anything but a string is dropped, and so is
// text above kMaxPageMessage, measured in bytes rather than characters. The text is taken as bytes
// with a length, so a zero character inside it does not cut it short.
void page_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                  PageMessageReceiver* receiver) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!value || !jsc_value_is_string(value)) return;
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string text(data ? data : "", data ? size : 0);
  g_bytes_unref(bytes);
  if (text.size() > kMaxPageMessage) return;
  PageMessageReceiver call = *receiver;  // the receiver may replace itself
  // Calling the copy also lets the receiver remove itself: that erases the entry `receiver` points
  // into, but not the function now running.
  call(text);
}

}  // namespace

// Sets, replaces or, with an empty `receiver`, removes the handler for `name`. Removing a name
// that has none still succeeds; false means a refused name or a failed registration.
bool WebView::set_page_message_receiver(const std::string& name, PageMessageReceiver receiver) {
  on_ui("gtk::WebView::set_page_message_receiver");
  // The bridge's own handlers live in their world; a page-world twin would only confuse.
  if (name.empty() || name == kBridgeHandler || name == kLinkHandler) return false;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_.get());
  auto it = page_receivers_.find(name);
  if (!receiver) {
    if (it == page_receivers_.end()) return true;
    webkit_user_content_manager_unregister_script_message_handler(ucm, name.c_str());
    // Must come before the erase, because the signal's data points into the entry.
    g_signal_handler_disconnect(ucm, it->second->signal);
    page_receivers_.erase(it);
    return true;
  }
  if (it != page_receivers_.end()) {
    // Replaced in place: the connected signal holds this field's address, so neither it nor the
    // registration changes.
    it->second->receiver = std::move(receiver);
    return true;
  }
  auto entry = std::make_unique<PageReceiver>(PageReceiver{std::move(receiver)});
  // Connected before the name is registered, so no message slips past.
  entry->signal = g_signal_connect(ucm, ("script-message-received::" + name).c_str(),
                                   G_CALLBACK(page_message), &entry->receiver);
  if (!webkit_user_content_manager_register_script_message_handler(ucm, name.c_str())) {
    g_signal_handler_disconnect(ucm, entry->signal);
    return false;
  }
  // Moving the pointer leaves the entry itself where it is, so the address given to the signal
  // stays good.
  page_receivers_[name] = std::move(entry);
  return true;
}

void WebView::drop_page_receivers() {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_.get());
  for (auto& [name, entry] : page_receivers_) g_signal_handler_disconnect(ucm, entry->signal);
  page_receivers_.clear();
}

}  // namespace qm::platform::gtk
