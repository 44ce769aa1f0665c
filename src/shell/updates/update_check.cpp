/*
 * Looks for a newer program version over https, downloads its package, verifies the signature and
 * keeps the bytes as the pending update. check asks the endpoints for a manifest, download fetches
 * and verifies the package, and check_for_updates stores the result and announces it. Both
 * requests go through fetch, which enforces the size limits and the https rule. The stopping flag
 * in app.shared is read between these steps and while a request runs, and pending_update is
 * touched under its own lock. Loop repeats the automatic checks by alternating between UI-thread
 * timers and the blocking pool, while a manual check is a single pool task.
 */
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "platform/event_loop.h"
#include "platform/tray.h"
#include "shell/settings/shared.h"
#include "shell/updates/update_manifest.h"
#include "shell/updates/update_notice.h"
#include "shell/updates/updater.h"
#include "util/base64.h"
#include "util/http_client.h"
#include "util/minisign.h"
#include "util/url.h"
#include "util/worker_pool.h"

namespace qm::shell {
namespace {

// An answer that stayed within its size limit. The status can still be an error such as 404, so
// callers must test it before they use the body.
struct Fetched {
  long status = 0;
  std::string body;
};

bool is_https(const std::string& url) {
  const auto parsed = util::Url::parse(url);
  return parsed && parsed->protocol() == "https:";
}

// One GET over https whose body may not pass `limit` bytes. A redirect to an address that is not
// https ends it at the redirect, before anything more is read; `stopping` ends it within about a
// second. `what` names the answer in errors.
util::Result<Fetched> fetch(const std::string& what, const std::string& url, const char* accept,
                            const std::string& agent, std::chrono::milliseconds timeout,
                            std::size_t limit, const std::atomic<bool>& stopping) {
  // on_redirect is asked about later addresses, so the first one has to be tested here.
  if (!is_https(url)) return util::fail("The " + what + " address is not an https address: " + url);
  auto client = util::http_client();
  if (!client) return util::fail(client.error());
  util::HttpRequest request{"GET", url, {{"Accept", accept}, {"User-Agent", agent}}};
  request.timeout = timeout;
  Fetched out;
  // The handlers write to these locals by reference, so they must not be used after this call
  // returns.
  bool too_big = false;
  std::string refused;
  util::HttpStreamHandlers handlers;
  handlers.on_redirect = [&](const std::string& to) {
    if (is_https(to)) return true;
    refused = to;
    return false;
  };
  handlers.on_wait = [&stopping] { return !stopping; };
  handlers.on_data = [&](std::string_view chunk) {
    // The body never grows past the limit, so this subtraction cannot wrap below zero. With a
    // limit of 10 and 8 bytes held, a chunk of 2 is taken and a chunk of 3 stops the transfer
    // without being appended.
    if (chunk.size() > limit - out.body.size()) {
      too_big = true;
      return false;
    }
    out.body.append(chunk);
    return true;
  };
  auto head = client->stream(request, handlers);
  // What the handlers recorded is read before the stream's own result, so that a transfer stopped
  // by them is reported with its real reason and not as a general transport error.
  if (too_big) return util::fail("The answer from " + url + " is too large");
  if (!refused.empty()) {
    return util::fail("The " + what +
                      " was redirected to an address that is not https: " + refused);
  }
  if (!head) return util::fail(head.error().message);
  out.status = head->status;
  return out;
}

bool success(long status) {
  return status >= 200 && status <= 299;
}

std::string user_agent(const UpdateConfig& config) {
  return "Quillmark-Desktop/" + config.running_version + " updater";
}

// The updater built from the configuration: the key it verifies with.
std::optional<util::MinisignPublicKey> verification_key(const UpdateConfig& config) {
  // Without endpoints there is no key either, which makes check_for_updates return before it sends
  // a request.
  if (config.endpoints.empty()) return std::nullopt;
  // The configured text is decoded to the text of the key file first, and that is then parsed as a
  // minisign key. A failure in either step answers no key.
  const auto file = util::base64_decode(config.public_key);
  if (!file) return std::nullopt;
  return util::parse_minisign_public_key(std::string(file->begin(), file->end())).key;
}

struct Found {
  std::optional<UpdateManifest> update;  // none: up to date
};

// Asks each endpoint in turn; answers the newer version found, none, or the last error.
util::Result<Found> check(const UpdateConfig& config, const config::SemVer& running,
                          const std::atomic<bool>& stopping) {
  // Returned as it is when the endpoint list is empty or stopping is set before the first request;
  // otherwise the latest failure replaces it.
  std::string error = "No update endpoint answered";
  for (const std::string& endpoint : config.endpoints) {
    if (stopping) break;
    auto answer = fetch("update manifest", endpoint, "application/json", user_agent(config),
                        config.manifest_timeout, config.max_manifest_bytes, stopping);
    if (!answer) {
      error = answer.error();
      continue;
    }
    // No content means that there is no update. This has to come before the next test, because 204
    // also counts as success and its empty body would then fail as a manifest.
    if (answer->status == 204) return Found{};
    if (!success(answer->status)) {
      error = "Update check failed with status: " + std::to_string(answer->status);
      continue;
    }
    auto manifest = parse_update_manifest(answer->body, config.target);
    if (!manifest) {
      error = manifest.error();
      continue;
    }
    // The first valid manifest settles the check, so later endpoints are not asked for something
    // newer. With 1.4.0 running, a manifest for 1.4.0 compares as 0 and one for 1.3.9 as negative;
    // both mean up to date.
    if (compare_versions(manifest->version, running) <= 0) return Found{};
    // The missing package matters from here on: an older or equal version without one has already
    // been answered as up to date.
    if (!manifest->package) return util::fail(manifest->package_error);
    return Found{std::move(manifest.value())};
  }
  return util::fail(error);
}

// The package bytes, verified against the key before anyone may use them.
util::Result<std::vector<std::uint8_t>> download(const UpdateConfig& config,
                                                 const util::MinisignPublicKey& key,
                                                 const UpdatePackage& package,
                                                 const std::atomic<bool>& stopping) {
  auto answer = fetch("update package", package.url, "application/octet-stream", user_agent(config),
                      config.download_timeout, config.max_package_bytes, stopping);
  if (!answer) return util::fail(answer.error());
  if (!success(answer->status)) {
    return util::fail("Download request failed with status: " + std::to_string(answer->status));
  }
  const auto signature = util::parse_minisign_signature(package.signature);
  if (!signature.signature)
    return util::fail("The update signature is not valid: " + signature.error);
  std::vector<std::uint8_t> bytes(answer->body.begin(), answer->body.end());
  // The signature covers the whole package, so the bytes are held in memory until it has been
  // checked, and each failure returns an error in their place.
  const auto verified = util::minisign_verify(key, *signature.signature, bytes);
  if (!verified.ok)
    return util::fail("The update package is not signed by Quillmark: " + verified.error);
  return bytes;
}

// Runs the checks one after the other on the blocking pool, each started by a UI-thread timer.
struct Loop : std::enable_shared_from_this<Loop> {
  // Held by reference, so the app must outlive each timer and task that holds this Loop.
  ShellApp& app;
  UpdateConfig config;
  Loop(ShellApp& a, UpdateConfig c) : app(a), config(std::move(c)) {}

  // The Loop must already belong to a shared_ptr, or shared_from_this throws. The timer's callback
  // then keeps it alive. The delay is narrowed to unsigned milliseconds, which with 32 bits
  // reaches about 49 days.
  void schedule(std::chrono::milliseconds delay) {
    app.platform.loop.add_timer(static_cast<unsigned>(delay.count()), false,
                                [self = shared_from_this()] { self->run(); });
  }
  void run() {
    (void)app.shared.blocking.spawn_blocking(app.pool, [self = shared_from_this()] {
      check_for_updates(self->app, self->config, false);
      // No new timer is asked for once the program is ending; the last reference goes with this
      // task and the Loop is freed.
      if (self->app.shared.stopping) return;
      // Timers are set on the UI thread, so the next one is posted there. It starts counting after
      // the check has ended, which keeps two automatic checks from overlapping.
      self->app.platform.loop.post([self] { self->schedule(self->config.interval); });
    });
  }
};

}  // namespace

UpdateConfig update_config(const config::AppContext& context) {
  // Fields not set here, such as the target, the timeouts and the size limits, keep the defaults
  // of UpdateConfig.
  UpdateConfig config;
  config.endpoints = context.config.updater.endpoints;
  config.public_key = context.config.updater.pubkey;
  config.running_version = context.config.version;
  return config;
}

void check_for_updates(ShellApp& app, const UpdateConfig& config, bool manual) {
  if (app.shared.stopping) return;
  bool pending = false;
  {
    // The lock covers just this look, so that neither the notice nor the long download below runs
    // while it is held.
    std::lock_guard lock(app.shared.pending_update_lock);
    pending = app.shared.pending_update.has_value();
  }
  if (pending) {
    if (manual) {
      show_update_notice(app, "Update ready",
                         "Choose \"Restart to update\" from the Quillmark tray menu.");
    }
    return;
  }
  // The key and the running version are read before any request, so a configuration that could not
  // verify or compare anything causes no network traffic.
  const auto key = verification_key(config);
  const auto running = config::parse_semver(config.running_version);
  if (!key || !running) return;

  auto found = check(config, *running, app.shared.stopping);
  // The program is ending: nobody is left to tell.
  if (app.shared.stopping) return;
  if (!found) {
    if (manual) show_update_notice(app, "Could not check for updates", found.error());
    return;
  }
  if (!found->update) {
    if (manual) {
      show_update_notice(app, "Quillmark is up to date", "Version " + config.running_version);
    }
    return;
  }
  // Refers into `found`, which lives to the end of the function. check answers an update only with
  // its package set, so the package can be dereferenced below.
  const UpdateManifest& update = *found->update;
  auto bytes = download(config, *key, *update.package, app.shared.stopping);
  if (app.shared.stopping) return;
  if (!bytes) {
    if (manual) show_update_notice(app, "Update failed", bytes.error());
    return;
  }
  {
    std::lock_guard lock(app.shared.pending_update_lock);
    // Stored before the tray item is enabled, because a click on that item takes the pending
    // update and would find nothing if it came first.
    app.shared.pending_update = PendingUpdate{update.version_text, update.package->url,
                                              update.package->signature, std::move(bytes.value())};
  }
  mark_update_ready(app, update.version_text);
  show_update_notice(app, "Quillmark update ready",
                     "Version " + update.version_text +
                         " is downloaded. Choose \"Restart to update\" from the tray menu.");
}

void check_for_updates(ShellApp& app, bool manual) {
  check_for_updates(app, update_config(app.context), manual);
}

void mark_update_ready(ShellApp& app, const std::string& version) {
  std::lock_guard lock(app.shared.tray_lock);
  if (!app.shared.tray) return;
  app.shared.tray->set_item_text("install_update", "Restart to update (" + version + ")");
  app.shared.tray->set_item_enabled("install_update", true);
}

std::future<void> check_for_updates_manual(ShellApp& app, UpdateConfig config) {
  // The task owns its configuration but refers to the app, which must live until the returned
  // future is ready.
  return app.shared.blocking.spawn_blocking(
      app.pool, [&app, config = std::move(config)] { check_for_updates(app, config, true); });
}

std::future<void> check_for_updates_manual(ShellApp& app) {
  return check_for_updates_manual(app, update_config(app.context));
}

void update_loop(ShellApp& app, UpdateConfig config) {
  platform::require_ui_thread(app.platform.loop, "update_loop");
  // After this function returns, the timer's callback is what keeps the Loop alive.
  auto loop = std::make_shared<Loop>(app, std::move(config));
  loop->schedule(loop->config.first_check);
}

void update_loop(ShellApp& app) {
  // Started first but not waited for, since it runs on the blocking pool.
  remove_update_leftovers(app);
  update_loop(app, update_config(app.context));
}

}  // namespace qm::shell
