/*
 * Holds the offline editing pack's state and carries out its install, removal, mode changes and
 * status reports. The state lives in a shared Engine guarded by its mu, so background downloads
 * and removals can change it without holding this object. Public calls that depend on the stored
 * state run init first, which fills it from disk once. A change is made under mu, the lock is
 * released, and then the status is posted; emit_engine_status sends it to the pack window and the
 * subscribers on the UI thread.
 */
#include "engine/engine_program.h"

#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "config/app_context.h"
#include "config/origin.h"
#include "engine/pack/download_pack.h"
#include "engine/pack/install_host.h"
#include "engine/state/engine_settings.h"
#include "engine/state/gate.h"
#include "engine/state/pack_folder.h"
#include "engine/state/route.h"
#include "platform/event_loop.h"
#include "util/json_text.h"
#include "util/worker_pool.h"

namespace qm::engine {

namespace fs = std::filesystem;

namespace {

EngineSetup process_setup(const EngineProgramLinks& l, const std::optional<fs::path>& engine_dir,
                          const std::optional<fs::path>& pack_dir) {
  EngineSetup s{l.launcher, l.wopi, {}, pack_dir, engine_dir, std::thread::hardware_concurrency()};
  // With no program folder the program path stays empty.
  if (!l.program_dir.empty()) s.program = l.program_dir / kEngineProgram;
  return s;
}

// What a pack download reaches of the engine. It holds no reference to the program, so a
// download still running at the exit touches nothing that is gone.
class InstallTask final : public PackInstallHost {
 public:
  InstallTask(std::shared_ptr<Engine> engine, std::optional<fs::path> settings,
              std::optional<fs::path> engine_dir)
      : engine_(std::move(engine)),
        settings_(std::move(settings)),
        engine_dir_(std::move(engine_dir)) {}

  void report(const PackStatus& status) override {
    std::uint64_t bytes = 0;
    // Measured before the lock is taken, so others don't wait on mu for the disk. In states other
    // than installed the size is reported as 0.
    if (status.state == PackStatus::State::installed && engine_dir_)
      bytes = installed_bytes(*engine_dir_ / kPackVersion, platform_key());
    {
      std::lock_guard lock(engine_->mu);
      engine_->install = status;
      engine_->installed_bytes = bytes;
    }
    post_status(*engine_);
  }
  bool cancelled() override {
    std::lock_guard lock(engine_->mu);
    return engine_->cancel;
  }
  void installed() override {
    {
      std::lock_guard lock(engine_->mu);
      // A finished install also switches to local editing. The mode is set before it is stored and
      // posted, so both see the new value, and older packs go last.
      engine_->mode = EngineMode::local;
    }
    if (settings_) store_engine_mode(*engine_, *settings_);
    post_status(*engine_);
    if (engine_dir_) remove_old_packs(*engine_dir_);
  }

 private:
  std::shared_ptr<Engine> engine_;
  std::optional<fs::path> settings_;
  std::optional<fs::path> engine_dir_;
};

// Stops the engine, removes the pack and its download folder, then reports the pack missing and
// the mode server. Blocking; it reaches only what it is handed.
void remove_pack_files(EngineProcess& process, Engine& engine, const std::optional<fs::path>& pack,
                       const std::optional<fs::path>& settings) {
  // The process runs from the pack's files, so it has to end before they are deleted.
  process.stop();
  if (pack) {
    std::error_code ec;
    fs::remove_all(*pack, ec);
    fs::remove_all(pack->string() + kStagingSuffix, ec);
  }
  {
    std::lock_guard lock(engine.mu);
    engine.install = PackStatus::missing();
    engine.installed_bytes = 0;
  }
  post_status(engine);
  {
    std::lock_guard lock(engine.mu);
    engine.mode = EngineMode::server;
  }
  if (settings) store_engine_mode(engine, *settings);
  post_status(engine);
}

}  // namespace

// The setup reads links_ and not the parameter, which has been moved from by then.
EngineProgram::EngineProgram(EngineProgramLinks links)
    : links_(std::move(links)),
      engine_(std::make_shared<Engine>()),
      process_(std::make_shared<EngineProcess>(
          engine_, process_setup(links_, engine_dir(), pack_dir()), links_.limits)) {}

EngineProgram::~EngineProgram() {
  std::lock_guard lock(engine_->mu);
  // Downloads and removals share the Engine and can outlive this object; with events cleared under
  // mu they no longer find it there.
  engine_->events = nullptr;
}

std::optional<fs::path> EngineProgram::engine_dir() const {
  if (!links_.data_dir) return std::nullopt;
  return *links_.data_dir / kEngineFolder;
}

std::optional<fs::path> EngineProgram::settings_path() const {
  if (!links_.config_dir) return std::nullopt;
  return *links_.config_dir / kSettingsFile;
}

std::optional<fs::path> EngineProgram::pack_dir() const {
  if (!links_.data_dir) return std::nullopt;
  return *links_.data_dir / kEngineFolder / kPackVersion;
}

void EngineProgram::engine_init(core::App&) {
  init();
}

void EngineProgram::init() {
  // Callers that arrive while the first one is still setting up wait for it, so none reads a
  // half-filled state.
  std::call_once(init_once_, [this] {
    const auto pack = pack_dir();
    const bool present = pack && pack_files_present(*pack);
    const EngineMode mode =
        links_.config_dir ? read_engine_mode(*links_.config_dir / kSettingsFile) : EngineMode::ask;
    PackStatus install = present ? PackStatus::installed() : PackStatus::missing();
    // Overrides what was found on disk: a pack that is present on an unsupported machine counts as
    // unsupported, not installed.
    if (auto reason = pack_unsupported_reason()) install = PackStatus::unsupported(*reason);
    const std::uint64_t bytes = present ? installed_bytes(*pack, platform_key()) : 0;
    {
      std::lock_guard lock(engine_->mu);
      engine_->installed_bytes = bytes;
      engine_->mode = mode;
      engine_->install = install;
      engine_->events = this;
    }
    // A present pack implies a data folder, so engine_dir() has a value here.
    if (present) remove_old_packs(*engine_dir());
    process_->start_idle_watch();
  });
}

void EngineProgram::stop_engine(core::App&) {
  process_->stop();
}

DocRoute EngineProgram::doc_route() {
  init();
  std::lock_guard lock(engine_->mu);
  return route_for(engine_->mode, engine_->install);
}

bool EngineProgram::pack_installed() {
  init();
  std::lock_guard lock(engine_->mu);
  return engine_->install.state == PackStatus::State::installed;
}

std::string EngineProgram::engine_status_json() {
  init();
  PackStatus install;
  EngineRun run;
  EngineMode mode;
  std::uint64_t bytes = 0;
  {
    // Copied under one lock so that the fields belong together; the text is built after it is
    // released.
    std::lock_guard lock(engine_->mu);
    install = engine_->install;
    run = engine_->run;
    mode = engine_->mode;
    bytes = engine_->installed_bytes;
  }
  // Written member by member: the page and the documents read them in this order.
  std::string out = "{\"version\":";
  out += util::json_text(nlohmann::json(kPackVersion));
  out += ",\"platform\":" + util::json_text(nlohmann::json(platform_key()));
  out += ",\"mode\":\"" + std::string(mode_text(mode)) + "\"";
  out += ",\"install\":" + pack_status_json(install);
  out += ",\"installed_bytes\":" + std::to_string(bytes);
  out += ",\"running\":\"" + std::string(run_text(run.state)) + "\"";
  out += ",\"error\":";
  // The message is passed on only in the failed state; in other run states the page gets null.
  out +=
      run.state == EngineRun::State::failed ? util::json_text(nlohmann::json(run.message)) : "null";
  return out + "}";
}

void EngineProgram::set_pack_status(const PackStatus& status) {
  {
    std::lock_guard lock(engine_->mu);
    engine_->install = status;
  }
  // The qualifier is needed: the member post_status, which takes no argument, hides the free
  // function.
  engine::post_status(*engine_);
}

void EngineProgram::post_status() {
  // Status changes also come from background threads, while the window and the subscriber list
  // belong to the UI thread.
  links_.app.platform.loop.post([this] { emit_engine_status(); });
}

void EngineProgram::emit_engine_status() {
  links_.window.send_status(engine_status_json());
  // A subscriber may unsubscribe while it is told.
  const auto subscribers = status_subscribers_;
  for (const auto& [id, changed] : subscribers) changed();
}

std::uint64_t EngineProgram::subscribe_status(std::function<void()> changed) {
  // The counter is raised for each subscriber, so an id is not handed out again after its owner
  // leaves.
  status_subscribers_.emplace(++next_subscriber_, std::move(changed));
  return next_subscriber_;
}

void EngineProgram::set_engine_mode(EngineMode mode) {
  init();
  {
    std::lock_guard lock(engine_->mu);
    engine_->mode = mode;
  }
  if (const auto settings = settings_path()) store_engine_mode(*engine_, *settings);
  // The windows are reached on the UI thread only.
  if (links_.app.platform.loop.is_ui_thread()) {
    emit_engine_status();
  } else {
    engine::post_status(*engine_);
  }
}

void EngineProgram::start_pack_install() {
  init();
  if (auto reason = pack_unsupported_reason()) {
    set_pack_status(PackStatus::unsupported(*reason));
    return;
  }
  {
    std::lock_guard lock(engine_->mu);
    using S = PackStatus::State;
    const S s = engine_->install.state;
    // Check and change share one lock: of two calls at once, the second finds downloading and
    // returns. A state outside these three, such as missing, lets a new download start.
    if (s == S::downloading || s == S::verifying || s == S::installed) return;
    // A cancel left over from an earlier download would otherwise end this one too.
    engine_->cancel = false;
    engine_->install = PackStatus::downloading(0, 0);
  }
  const std::string origin =
      links_.service_origin.empty() ? config::service_origin() : links_.service_origin;
  PackSource source{origin + "/desktop/files/engine/" + kPackVersion,
                    links_.app.context.config.updater.pubkey,
                    engine_dir(),
                    platform_key(),
                    links_.limits.stall,
                    std::chrono::milliseconds(250)};
  // The queued job holds the task, and the task holds the Engine, so both last until the download
  // ends.
  auto task = std::make_shared<InstallTask>(engine_, settings_path(), engine_dir());
  (void)links_.app.pool.spawn_blocking(
      [task, source = std::move(source)] { download_pack(source, *task); });
}

void EngineProgram::cancel_download() {
  std::lock_guard lock(engine_->mu);
  // Only raises the flag; the download stops when it next asks InstallTask::cancelled.
  engine_->cancel = true;
}

void EngineProgram::start_pack_remove() {
  init();
  // Nothing to remove where the pack cannot run: the state stays unsupported.
  if (pack_unsupported_reason()) return;
  // Stopping the process and deleting files can block, so this leaves the UI thread. The thread
  // owns copies of all it needs and not this object, since a detached thread may outlive it.
  std::thread([process = process_, engine = engine_, pack = pack_dir(),
               settings = settings_path()] {
    remove_pack_files(*process, *engine, pack, settings);
  }).detach();
}

void EngineProgram::ask_pack_remove() {
  // A second request while the question is open is dropped, so there is one dialog at a time.
  if (remove_question_open_) return;
  remove_question_open_ = true;
  links_.app.platform.dialogs.message(remove_question(), [this](std::optional<std::size_t> b) {
    remove_question_open_ = false;
    // A dialog closed without a choice gives no value, which never equals the button, so nothing
    // is removed.
    if (b == kRemoveButton) start_pack_remove();
  });
}

void EngineProgram::remove_pack() {
  // The same removal as start_pack_remove, but on the calling thread, which waits until it is
  // done.
  remove_pack_files(*process_, *engine_, pack_dir(), settings_path());
}

void EngineProgram::choose_mode(bool local_pack) {
  if (!local_pack) return set_engine_mode(EngineMode::server);
  set_engine_mode(EngineMode::local);
  // Returns early when the pack is installed or already on its way; the window opens in either
  // case and shows the state reached.
  start_pack_install();
  links_.window.open_pack_window();
}

util::Status EngineProgram::check_enginepack_caller(const core::Caller& caller) {
  // Without the qualifier the name would find this member and call itself without end.
  return engine::check_enginepack_caller(caller);
}

}  // namespace qm::engine
