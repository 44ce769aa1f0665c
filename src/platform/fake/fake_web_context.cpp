#include "platform/fake/fake_web_context.h"

#include <utility>

#include "platform/fake/fake_web_view.h"

namespace qm::platform::fake {

bool WebContext::register_scheme(const std::string& scheme, SchemeHandler handler,
                                 SchemeFlags flags) {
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
  if (!handler_) {
    reply.reject("unknown command");
    return result;
  }
  handler_(std::move(call), std::move(reply));
  return result;
}

}  // namespace qm::platform::fake
