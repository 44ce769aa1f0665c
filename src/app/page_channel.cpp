/*
 * Carries page calls to the command registry and app-origin requests to the embedded files. A call
 * arrives from the web context with its reply, from_channel folds both into one Invocation, and
 * handle_page_call takes it on with the permission table and the registry. AppExecutor gives the
 * registry its threads: the UI loop and the worker pool. The handlers keep references to the app,
 * table and registry, so these must outlive the web context's use of them.
 */
#include "app/page_channel.h"

#include "build_settings.h"
#include "config/app_context.h"
#include "core/commands/gate.h"
#include "platform/event_loop.h"
#include "platform/web_context.h"
#include "services/app_pages/app_page_server.h"
#include "util/worker_pool.h"

namespace qm::app {

void AppExecutor::run_on_ui(std::function<void()> fn) {
  // On the UI thread the step has finished when this returns; from other threads it is only
  // queued, and the caller does not wait.
  if (app_.platform.loop.is_ui_thread()) {
    fn();
  } else {
    app_.platform.loop.post(std::move(fn));
  }
}

void AppExecutor::spawn_task(std::function<void()> fn) {
  app_.pool.spawn(std::move(fn));
}

void AppExecutor::spawn_blocking(std::function<void()> fn) {
  app_.pool.spawn_blocking(std::move(fn));
}

core::Invocation from_channel(platform::PageCall call, platform::Reply reply) {
  core::Invocation out;
  out.command = std::move(call.command);
  out.caller.webview_label = std::move(call.web_view_label);
  out.caller.window_label = std::move(call.window_label);
  if (!call.page_url.empty()) out.caller.url = std::move(call.page_url);
  out.raw_body = call.raw;
  // A raw call carries its data in the body, any other in its JSON arguments; the one not chosen
  // is dropped.
  out.payload = call.raw ? std::move(call.body) : std::move(call.args_json);
  out.body_stream = std::move(call.body_stream);
  out.headers = std::move(call.headers);
  out.resolver = core::Resolver(std::move(reply));
  return out;
}

void connect_command_channel(core::App& app, const config::AccessTable& table,
                             core::CommandRegistry& registry) {
  app.platform.web.set_command_handler(
      [&table, &registry](platform::PageCall call, platform::Reply reply) {
        core::handle_page_call(table, registry, from_channel(std::move(call), std::move(reply)));
      });
}

bool register_app_scheme(core::App& app) {
  return app.platform.web.register_scheme(
      build::kAppScheme, [&app](const platform::SchemeRequest& request) {
        const services::AppResponse r =
            services::serve_app_page(app.context.assets, app.context.config.csp, request.url);
        platform::SchemeResponse out;
        out.status = r.status;
        out.body = r.body;
        for (const auto& [name, value] : r.headers) {
          // The response has a field of its own for the content type, so it is kept out of the
          // header list. The name must match in exactly this case.
          if (name == "Content-Type") {
            out.content_type = value;
          } else {
            out.headers.emplace_back(name, value);
          }
        }
        return out;
      });
}

}  // namespace qm::app
