/*
 * Runs the local document host: it opens the listener, builds the routes for the port it got, and
 * takes both down again. Connections pass through a Gate, which holds them until the routes exist
 * and then forwards them to the request handler. LocalProgram owns the file registry itself, apart
 * from the running parts.
 */
#include "local/local_program.h"

#include <condition_variable>

#include "local/files/local_files_api.h"
#include "local/proxy/engine_discovery.h"
#include "local/proxy/engine_proxy.h"
#include "local/routes/local_routes.h"
#include "local/transport/body_budget.h"
#include "local/transport/listener.h"
#include "local/transport/local_urls.h"
#include "local/transport/request_handler.h"
#include "local/wopi/local_wopi_host.h"

namespace qm::local {
namespace {

// What answers behind the listener; built once the port is known.
struct Routes {
  Routes(BodyBudget& bodies, FileRegistry& registry, LocalDocumentHandles& documents,
         engine::HostEngine& engine, std::uint16_t port, const std::string& user_name)
      : discovery(port),
        proxy(engine, bodies),
        files(registry, engine, discovery),
        wopi(registry, port, user_name),
        routes(documents, proxy, files, wopi),
        handler(routes, bodies) {
    handler.set_port(port);
  }
  // Members are built in this order and later ones hold references to earlier ones, so the order
  // must stay in step with the constructor.
  EngineDiscovery discovery;
  LocalEngineProxy proxy;
  LocalFilesRoutes files;
  LocalWopiHost wopi;
  LocalRoutes routes;
  RequestHandler handler;
};

// Holds each connection until the routes exist: the listener takes its handler before it knows
// the port the routes are built with. Closed, it lets every connection go unanswered.
class Gate final : public ConnectionHandler {
 public:
  void handle(Connection& connection) override {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return target_ != nullptr || closed_; });
    // Closing wins over an open target, so a connection that arrives after `close` is not handled.
    ConnectionHandler* target = closed_ ? nullptr : target_;
    // Released before the connection is served; otherwise connections would run one at a time and
    // `close` would have to wait for them.
    lock.unlock();
    if (target) target->handle(connection);
  }
  void open(ConnectionHandler& target) {
    {
      std::lock_guard lock(mutex_);
      target_ = &target;
    }
    ready_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  ConnectionHandler* target_ = nullptr;
  bool closed_ = false;
};

}  // namespace

struct LocalProgram::Running {
  explicit Running(std::size_t budget) : bodies(budget) {}
  BodyBudget bodies;
  std::unique_ptr<Routes> routes;
  Gate gate;
  // Declared last and so destroyed first, while the gate, routes and budget its connections use
  // still exist.
  std::unique_ptr<Listener> listener;
};

LocalProgram::LocalProgram(LocalProgramLinks links) : links_(std::move(links)) {}

LocalProgram::~LocalProgram() {
  stop();
}

// The first call does the work, and callers arriving meanwhile wait for it. The flag is spent even
// when listening fails, so there is no second try, and no restart after `stop`; both then return
// false.
bool LocalProgram::start() {
  std::call_once(started_, [this] {
    auto running = std::make_unique<Running>(links_.body_budget);
    // The listener comes first because the port is known only once it listens, and the routes need
    // that port.
    auto started = Listener::start(running->gate);
    if (!started) {
      links_.err << "[local] cannot listen: " << started.error() << "\n";
      return;
    }
    running->listener = std::move(*started);
    const std::uint16_t port = running->listener->port();
    running->routes = std::make_unique<Routes>(running->bodies, files_, links_.documents,
                                               links_.engine, port, links_.user_name);
    running->gate.open(running->routes->handler);
    {
      std::lock_guard lock(running_mutex_);
      running_ = std::move(running);
    }
    // Set after the gate opens, so a caller that sees a port finds the routes ready behind it.
    port_ = port;
  });
  return port_ != 0;
}

std::uint16_t LocalProgram::local_server_port() {
  start();
  return port_;
}

// Takes `running_` out under the lock and shuts down outside it, so the lock is not held during
// the wait for connections. A second call finds nothing and returns.
void LocalProgram::stop() {
  std::unique_ptr<Running> running;
  {
    std::lock_guard lock(running_mutex_);
    running = std::move(running_);
  }
  if (!running) return;
  port_ = 0;
  // Must come before the listener is reset: that waits for the connection threads, and one held at
  // the gate would never finish.
  running->gate.close();
  running->listener.reset();  // cuts the connections and waits for their threads
}

bool LocalProgram::is_local_server_url(const util::Url& url) {
  // The qualified name picks the free function; a plain call would find this member. Unlike
  // `port`, this does not start the host.
  return local::is_local_server_url(url, port_);
}

void LocalProgram::drop_files_for_handle(const std::string& handle) {
  files_.drop_for_handle(handle);
}

}  // namespace qm::local
