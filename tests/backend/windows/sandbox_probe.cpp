// A web process extension for the sandbox tests. It plays a web process that a page has taken
// over: at its start it tries to read the files it was given, and hands the page what it got as
// window.__qmFileProbe, one "<path> read:<first bytes>" or "<path> denied:<error>" line each.
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

std::string g_report;

std::string try_read(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("denied:") + std::strerror(errno);
  char buf[32];
  const ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n < 0) return std::string("denied:") + std::strerror(errno);
  std::string text(buf, static_cast<std::size_t>(n));
  for (char& c : text)
    if (c < 0x20 || c > 0x7e) c = '?';
  return "read:" + text;
}

void window_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* value = jsc_value_new_string(js, g_report.c_str());
  jsc_context_set_value(js, "__qmFileProbe", value);
  g_object_unref(value);
  g_object_unref(js);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension*, const GVariant* data) {
  GVariantIter iter;
  g_variant_iter_init(&iter, const_cast<GVariant*>(data));
  const char* path = nullptr;
  while (g_variant_iter_next(&iter, "&s", &path))
    g_report += std::string(path) + " " + try_read(path) + "\n";
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(window_cleared), nullptr);
}
