// A window's content area: the overlay below the menu bar in which the web views are laid out.
#include <gtk/gtk.h>

#include "platform/gtk/windows/window.h"

namespace qm::platform::gtk {

void Window::track_content() {
  auto allocated = +[](GtkWidget*, GdkRectangle* a, Window* self) {
    self->content_ = Size{a->width, a->height};
    if (self->content_ == self->told_content_ || self->content_idle_) return;
    // Told once the toolkit is done allocating: a handler that lays the views out again queues a
    // resize, which GTK does not take in the middle of an allocation.
    self->content_idle_ = g_idle_add(
        [](gpointer data) -> gboolean {
          static_cast<Window*>(data)->tell_content();
          return G_SOURCE_REMOVE;
        },
        self);
  };
  g_signal_connect(overlay_, "size-allocate", G_CALLBACK(allocated), this);
}

void Window::tell_content() {
  content_idle_ = 0;
  if (!content_ || content_ == told_content_) return;
  told_content_ = content_;
  WindowEvent ev(WindowEvent::Kind::content_resized);
  ev.size = *content_;
  manager_.emit(label_, ev);
}

void Window::stop_tracking_content() {
  if (content_idle_) g_source_remove(content_idle_);
  content_idle_ = 0;
}

std::optional<Size> Window::content_size() const {
  on_ui("gtk::Window::content_size");
  return content_;
}

double Window::scale_factor() const {
  on_ui("gtk::Window::scale_factor");
  return gtk_widget_get_scale_factor(window_);
}

}  // namespace qm::platform::gtk
