// Content-blocking lists: WebKit compiles them into a store folder (in a process of its own, see
// filter_compiler/) and views take them through their user content manager.
#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/desktop/desktop_entry.h"
#include "platform/gtk/filter_compiler_path.h"
#include "platform/gtk/gobject_ref.h"
#include "platform/gtk/web/web_context.h"
#include "platform/gtk/web/web_view.h"

namespace qm::platform::gtk {
namespace {

struct FilterUnref {
  void operator()(WebKitUserContentFilter* f) const { webkit_user_content_filter_unref(f); }
};

class Filter final : public ContentFilter {
 public:
  explicit Filter(WebKitUserContentFilter* adopted)
      : filter_(adopted), id_(webkit_user_content_filter_get_identifier(adopted)) {}
  const std::string& id() const override { return id_; }
  WebKitUserContentFilter* get() const { return filter_.get(); }

 private:
  std::unique_ptr<WebKitUserContentFilter, FilterUnref> filter_;
  std::string id_;
};

// One asynchronous call: holds the store and the callback until the engine answers.
template <class Done>
struct Call {
  GObjectRef<WebKitUserContentFilterStore> store;
  Done done;
};

template <class Done>
gpointer start(const GObjectRef<WebKitUserContentFilterStore>& store, Done done) {
  return std::make_unique<Call<Done>>(Call<Done>{store, std::move(done)}).release();
}

template <class Done>
std::unique_ptr<Call<Done>> finish(gpointer data) {
  return std::unique_ptr<Call<Done>>(static_cast<Call<Done>*>(data));
}

util::Result<std::shared_ptr<ContentFilter>> filter_result(WebKitUserContentFilter* filter,
                                                           GError* raw_error) {
  GErrorPtr error(raw_error);
  if (!filter) return util::fail(error ? std::string(error->message) : "the list did not compile");
  return std::shared_ptr<ContentFilter>(std::make_shared<Filter>(filter));
}

struct BytesUnref {
  void operator()(GBytes* b) const { g_bytes_unref(b); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

constexpr char kFilterCompiler[] = "quillmark-filter-compiler";

// The compiler beside the running program, else the build folder's; empty when neither is there.
const std::string& filter_compiler() {
  static const std::string found = [] {
    std::vector<std::string> candidates;
    const std::filesystem::path program = current_program_path();
    if (!program.empty()) candidates.push_back((program.parent_path() / kFilterCompiler).string());
    if (*kBuildFilterCompiler) candidates.emplace_back(kBuildFilterCompiler);
    for (const std::string& c : candidates) {
      if (g_file_test(c.c_str(), G_FILE_TEST_IS_EXECUTABLE) &&
          !g_file_test(c.c_str(), G_FILE_TEST_IS_DIR)) {
        return c;
      }
    }
    return std::string();
  }();
  return found;
}

using FinishFilter = WebKitUserContentFilter* (*)(WebKitUserContentFilterStore*, GAsyncResult*,
                                                  GError**);

template <FinishFilter Finish>
void filter_answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto call = finish<ContentFilterDone>(data);
  GError* error = nullptr;
  auto* filter = Finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  call->done(filter_result(filter, error));
}

// Compiles in this process: the engine reads the rules before it answers, on this thread.
void save_here(const GObjectRef<WebKitUserContentFilterStore>& store, const std::string& id,
               GBytes* bytes, ContentFilterDone done) {
  webkit_user_content_filter_store_save(
      store.get(), id.c_str(), bytes, nullptr,
      filter_answered<webkit_user_content_filter_store_save_finish>, start(store, std::move(done)));
}

void load_from(const GObjectRef<WebKitUserContentFilterStore>& store, const std::string& id,
               ContentFilterDone done) {
  webkit_user_content_filter_store_load(
      store.get(), id.c_str(), nullptr,
      filter_answered<webkit_user_content_filter_store_load_finish>, start(store, std::move(done)));
}

// One compile by the compiler process, which writes the list into the store's folder; this
// process then only loads it.
struct Apart {
  GObjectRef<WebKitUserContentFilterStore> store;
  std::string id;
  BytesPtr rules;
  ContentFilterDone done;
  int messages = -1;  // the read end of the compiler's standard error
};

// What the compiler said, without blocking: it has ended, so that all of it is in the pipe.
std::string read_messages(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || out.size() > 65536) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void compiler_ended(GPid pid, gint status, gpointer data) {
  std::unique_ptr<Apart> apart(static_cast<Apart*>(data));
  g_spawn_close_pid(pid);
  const std::string said = read_messages(apart->messages);
  ::close(apart->messages);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    return load_from(apart->store, apart->id, std::move(apart->done));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 1) {
    return apart->done(util::fail(said.empty() ? "the list did not compile" : said));
  }
  // The compiler did not run to its end (killed, not startable): here then, stall and all.
  save_here(apart->store, apart->id, apart->rules.get(), std::move(apart->done));
}

// The rules go to the compiler through a socket, whose writes never raise SIGPIPE when it has
// ended early; the connection and the bytes live until the write is done.
struct Feed {
  GObjectRef<GSocketConnection> connection;
  BytesPtr rules;
};

void fed(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Feed> feed(static_cast<Feed*>(data));
  GError* raw = nullptr;
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &raw);
  GErrorPtr error(raw);  // an early end shows as the compiler's own
  g_io_stream_close(G_IO_STREAM(feed->connection.get()), nullptr, nullptr);
}

// Starts the compiler with posix_spawn, which copies none of this large process's memory (a
// fork would, for tens of milliseconds of this thread's time). False, `apart` untouched, when it
// cannot start.
bool compile_apart(const std::string& compiler, const std::string& folder, Apart& apart) {
  int feed_fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, feed_fds) != 0) return false;
  int err_fds[2];
  if (::pipe2(err_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(feed_fds[0]);
    ::close(feed_fds[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, feed_fds[1], STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  std::string program = compiler, where = folder, id = apart.id;
  char* argv[] = {program.data(), where.data(), id.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(feed_fds[1]);
  ::close(err_fds[1]);
  if (rc != 0) {
    ::close(feed_fds[0]);
    ::close(err_fds[0]);
    return false;
  }
  GSocket* socket = g_socket_new_from_fd(feed_fds[0], nullptr);
  if (!socket) ::close(feed_fds[0]);
  auto feed = std::make_unique<Feed>();
  if (socket) {
    feed->connection =
        GObjectRef<GSocketConnection>::adopt(g_socket_connection_factory_create_connection(socket));
    g_object_unref(socket);
  }
  feed->rules.reset(g_bytes_ref(apart.rules.get()));
  apart.messages = err_fds[0];
  // Without the socket the compiler reads nothing and refuses: no rules.
  if (feed->connection) {
    gsize size = 0;
    const void* data = g_bytes_get_data(feed->rules.get(), &size);
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(feed->connection.get()));
    g_output_stream_write_all_async(out, data, size, G_PRIORITY_DEFAULT, nullptr, fed,
                                    feed.release());
  }
  g_child_watch_add(pid, compiler_ended, std::make_unique<Apart>(std::move(apart)).release());
  return true;
}

class FilterStore final : public ContentFilterStore {
 public:
  explicit FilterStore(const std::string& folder)
      : folder_(folder),
        store_(GObjectRef<WebKitUserContentFilterStore>::adopt(
            webkit_user_content_filter_store_new(folder.c_str()))) {}

  void compile(const std::string& id, const std::string& rules_json,
               ContentFilterDone done) override {
    BytesPtr bytes(g_bytes_new(rules_json.data(), rules_json.size()));
    const std::string& compiler = filter_compiler();
    if (!compiler.empty()) {
      Apart apart{store_, id, BytesPtr(g_bytes_ref(bytes.get())), std::move(done)};
      if (compile_apart(compiler, folder_, apart)) return;
      // A compiler that cannot start leaves the compile to this process.
      done = std::move(apart.done);
    }
    save_here(store_, id, bytes.get(), std::move(done));
  }

  void load(const std::string& id, ContentFilterDone done) override {
    load_from(store_, id, std::move(done));
  }

  void remove(const std::string& id, std::function<void(bool)> done) override {
    webkit_user_content_filter_store_remove(
        store_.get(), id.c_str(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto call = finish<std::function<void(bool)>>(data);
          GError* raw = nullptr;
          const bool ok = webkit_user_content_filter_store_remove_finish(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &raw);
          GErrorPtr error(raw);
          if (call->done) call->done(ok);
        },
        start(store_, std::move(done)));
  }

  void identifiers(std::function<void(std::vector<std::string>)> done) override {
    webkit_user_content_filter_store_fetch_identifiers(
        store_.get(), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto call = finish<std::function<void(std::vector<std::string>)>>(data);
          gchar** ids = webkit_user_content_filter_store_fetch_identifiers_finish(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), result);
          std::vector<std::string> out;
          for (gchar** p = ids; p && *p; ++p) out.emplace_back(*p);
          g_strfreev(ids);
          call->done(std::move(out));
        },
        start(store_, std::move(done)));
  }

 private:
  std::string folder_;
  GObjectRef<WebKitUserContentFilterStore> store_;
};

}  // namespace

std::unique_ptr<ContentFilterStore> WebContext::open_filter_store(const std::string& folder) {
  g_mkdir_with_parents(folder.c_str(), 0700);
  return std::make_unique<FilterStore>(folder);
}

struct WebContext::CookieFilters {
  struct Slot {
    bool made = false;
    std::shared_ptr<ContentFilter> filter;
    std::vector<std::function<void(std::shared_ptr<ContentFilter>)>> waiting;
  };
  std::unique_ptr<ContentFilterStore> store;
  std::map<BlockedCookies, Slot> slots;
};

namespace {

// A stored list is named after a digest of its rules: a later run takes it as it is, and rules
// changed by an update get a list of their own.
std::string cookie_list_id(std::string_view name, std::string_view rules) {
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : rules) digest = (digest ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  return std::string(name) + "-" + hex;
}

// A list of rules no longer used beside `kept`: another digest, or from before lists had one.
bool stale_cookie_list(const std::string& id, const std::string& kept) {
  const std::string kind = kept.substr(0, kept.rfind('-'));
  const bool same_kind = id == kind || (id.starts_with(kind + "-") &&
                                        id.find('-', kind.size() + 1) == std::string::npos);
  return same_kind && id != kept;
}

}  // namespace

void WebContext::cookie_filter(BlockedCookies which,
                               std::function<void(std::shared_ptr<ContentFilter>)> done) {
  if (which == BlockedCookies::none) return done(nullptr);
  if (!cookie_filters_) {
    // Both lists at the first ask: a tab switching sites then finds the other one ready.
    cookie_filters_ = std::make_shared<CookieFilters>();
    cookie_filters_->store = open_filter_store(cookie_rules_dir_);
    for (BlockedCookies kind : {BlockedCookies::third_party, BlockedCookies::all}) {
      const bool third = kind == BlockedCookies::third_party;
      std::string rules = std::string(R"([{"trigger":{"url-filter":".*")") +
                          (third ? R"(,"load-type":["third-party"])" : "") +
                          R"(},"action":{"type":"block-cookies"}}])";
      std::string id = cookie_list_id(third ? "cookies-third-party" : "cookies-all", rules);
      std::weak_ptr<CookieFilters> weak = cookie_filters_;
      auto landed = [weak, kind](util::Result<std::shared_ptr<ContentFilter>> r) {
        auto filters = weak.lock();
        if (!filters) return;
        CookieFilters::Slot& slot = filters->slots[kind];
        slot.made = true;
        if (r) slot.filter = *r;
        auto waiting = std::move(slot.waiting);
        for (auto& w : waiting) w(slot.filter);
      };
      // A compile starts a process that loads the engine, at every start: an earlier run's list
      // is loaded instead, and only a missing one is compiled.
      cookie_filters_->store->load(id, [weak, id, rules = std::move(rules), landed](
                                           util::Result<std::shared_ptr<ContentFilter>> r) mutable {
        if (r && *r) return landed(std::move(r));
        auto filters = weak.lock();
        if (!filters) return;
        filters->store->identifiers([weak, id](std::vector<std::string> ids) {
          auto filters = weak.lock();
          if (!filters) return;
          for (const std::string& other : ids)
            if (stale_cookie_list(other, id)) filters->store->remove(other, [](bool) {});
        });
        filters->store->compile(id, rules, std::move(landed));
      });
    }
  }
  CookieFilters::Slot& slot = cookie_filters_->slots[which];
  if (slot.made) return done(slot.filter);
  slot.waiting.push_back(std::move(done));
}

void WebView::apply_filters() {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view_.get());
  webkit_user_content_manager_remove_all_filters(ucm);
  for (const auto& f : filters_) {
    webkit_user_content_manager_add_filter(ucm, static_cast<const Filter*>(f.get())->get());
  }
  if (const auto* own = dynamic_cast<const Filter*>(cookie_filter_.get())) {
    webkit_user_content_manager_add_filter(ucm, own->get());
  }
}

void WebView::set_content_filters(const std::vector<std::shared_ptr<ContentFilter>>& filters) {
  on_ui("gtk::WebView::set_content_filters");
  filters_.clear();
  for (const auto& f : filters) {
    // Only lists of this backend's store can be set on its views.
    if (dynamic_cast<const Filter*>(f.get())) filters_.push_back(f);
  }
  apply_filters();
}

void WebView::set_blocked_cookies(BlockedCookies which) {
  on_ui("gtk::WebView::set_blocked_cookies");
  if (which == blocked_cookies_) return;
  blocked_cookies_ = which;
  cookie_filter_.reset();
  apply_filters();
  std::weak_ptr<WebView*> alive = alive_;
  context_.cookie_filter(which, [alive, which](std::shared_ptr<ContentFilter> filter) {
    const auto self = alive.lock();
    if (!self || !*self || (*self)->blocked_cookies_ != which) return;
    (*self)->cookie_filter_ = std::move(filter);
    (*self)->apply_filters();
  });
}

}  // namespace qm::platform::gtk
