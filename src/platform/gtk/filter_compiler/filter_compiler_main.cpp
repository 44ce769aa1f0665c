// Compiles one content-blocking list into a filter store folder, in a process of its own: the
// engine reads and checks a list's rules on the thread that asks for the compile, which in the
// program is the UI thread, for half a second and more per large list.
//   quillmark-filter-compiler FOLDER ID < RULES_JSON
// Exit 0 when the list is in the folder under ID; 1 with the engine's reason on standard error
// when it refuses the rules; 2 on a wrong call.
#include <sys/prctl.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <iostream>
#include <iterator>
#include <string>

namespace {

struct Outcome {
  GMainLoop* loop = nullptr;
  int code = 1;
};

void saved(GObject* source, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<Outcome*>(data);
  GError* error = nullptr;
  WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
  if (filter) {
    webkit_user_content_filter_unref(filter);
    out->code = 0;
  } else {
    std::cerr << (error ? error->message : "the list did not compile") << '\n';
  }
  if (error) g_error_free(error);
  g_main_loop_quit(out->loop);
}

}  // namespace

int main(int argc, char** argv) {
  // Nobody waits for a list once the program has ended.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (argc != 3) {
    std::cerr << "usage: quillmark-filter-compiler FOLDER ID < RULES_JSON\n";
    return 2;
  }
  const std::string rules((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(argv[1]);
  GBytes* bytes = g_bytes_new(rules.data(), rules.size());
  Outcome out{g_main_loop_new(nullptr, FALSE)};
  webkit_user_content_filter_store_save(store, argv[2], bytes, nullptr, saved, &out);
  g_bytes_unref(bytes);
  g_main_loop_run(out.loop);
  g_main_loop_unref(out.loop);
  g_object_unref(store);
  return out.code;
}
