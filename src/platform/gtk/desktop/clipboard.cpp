/*
 * Writes text to the desktop clipboard and reads it back through a callback, which travels through
 * GTK as a boxed pointer.
 */
#include "platform/gtk/desktop/clipboard.h"

#include <gtk/gtk.h>

#include <memory>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

using TextCallback = std::function<void(std::optional<std::string>)>;

void on_text_received(GtkClipboard*, const gchar* text, gpointer data) {
  // Takes the box back, so the callback is freed when this function returns.
  auto callback = unbox_from_glib<TextCallback>(data);
  // GTK passes null when the clipboard has no text or the request failed; the callback still runs,
  // with nullopt.
  if (text) {
    (*callback)(std::string(text));
  } else {
    (*callback)(std::nullopt);
  }
}

}  // namespace

void GtkClipboardFacility::set_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Lets a clipboard manager keep the text after the program ends.
  gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

void GtkClipboardFacility::read_text(TextCallback on_text) {
  gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), on_text_received,
                             box_for_glib(std::make_unique<TextCallback>(std::move(on_text))));
}

}  // namespace qm::platform::gtk
