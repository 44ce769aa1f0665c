// Page calls whose body is a GET of the page's own origin: fetched here, with the cookies of the
// view's own session, on the blocking pool; the body goes to the command as it arrives, so the
// web process never holds it.
#include <algorithm>

#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_view.h"
#include "util/text.h"
#include "util/worker_pool.h"

namespace qm::platform::gtk {

namespace {

// The engine's own form of a Cookie header.
std::string cookie_header(const std::vector<Cookie>& cookies) {
  std::string out;
  for (const Cookie& c : cookies) {
    if (!out.empty()) out += "; ";
    out += c.name;
    out += '=';
    out += c.value;
  }
  return out;
}

void set_header(Headers& headers, const std::string& name, const std::string& value) {
  const std::string lower = util::ascii_lower(name);
  auto it =
      std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lower; });
  if (it != headers.end()) {
    it->second = value;
  } else {
    headers.emplace_back(lower, value);
  }
}

}  // namespace

void WebContext::fetch_for(WebView& view, PageCall call, PageFetch fetch, Reply reply) {
  auto run = std::make_shared<PageFetchRun>(std::move(fetch));
  auto& running = fetches_[view.label()];
  std::erase_if(running, [](const std::weak_ptr<PageFetchRun>& r) { return r.expired(); });
  running.push_back(run);
  // The request looks as the page's own would: its session's cookies, its user agent.
  if (auto agent = view.user_agent(); !agent.empty()) run->add_header("User-Agent", agent);
  const std::string url = run->fetch().url;
  auto fetch_body = [this, alive = std::weak_ptr<int>(alive_), run, call = std::move(call),
                     reply](std::vector<Cookie> cookies) mutable {
    if (alive.expired() || run->cancelled()) return reply.reject("fetch failed");
    if (auto header = cookie_header(cookies); !header.empty()) run->add_header("Cookie", header);
    (void)fetch_tasks_.spawn_blocking(
        util::WorkerPool::global(), [this, alive, run, call = std::move(call), reply]() mutable {
          run->run(
              [&](Headers set, std::shared_ptr<BodyStream> body) {
                for (const auto& [name, value] : set) set_header(call.headers, name, value);
                call.body_stream = std::move(body);
                loop_.post([this, alive, run, call = std::move(call), reply]() mutable {
                  if (alive.expired()) return reply.reject("fetch failed");
                  hand_fetched_on(run, std::move(call), reply);
                });
              },
              [&](std::string error) { reply.reject(std::move(error)); });
        });
  };
  view.cookies(url, std::move(fetch_body));
}

void WebContext::hand_fetched_on(const std::shared_ptr<PageFetchRun>& run, PageCall call,
                                 Reply reply) {
  if (run->cancelled()) return reply.reject("fetch failed");
  if (!handler_) return reply.reject("unknown command");
  // An answer before the end of the body (a refusal): the rest is not fetched.
  Reply answer([run, reply](bool ok, std::string text) {
    run->cancel();
    if (ok) {
      reply.resolve(std::move(text));
    } else {
      reply.reject(std::move(text));
    }
  });
  handler_(std::move(call), std::move(answer));
}

void WebContext::cancel_fetches(const std::string& view_label) {
  auto it = fetches_.find(view_label);
  if (it == fetches_.end()) return;
  for (const auto& r : it->second) {
    if (auto run = r.lock()) run->cancel();
  }
  fetches_.erase(it);
}

void WebContext::cancel_all_fetches() {
  for (auto& [label, running] : fetches_) {
    for (const auto& r : running) {
      if (auto run = r.lock()) run->cancel();
    }
  }
  fetches_.clear();
}

}  // namespace qm::platform::gtk
