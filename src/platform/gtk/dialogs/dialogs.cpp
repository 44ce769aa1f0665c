#include "platform/gtk/dialogs/dialogs.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>

#include "platform/gtk/gobject_ref.h"

namespace qm::platform::gtk {
namespace {

using PathsCallback = std::function<void(std::vector<std::string>)>;
// The chooser as it was answered; accepted false for Cancel or a close.
using ChooserCallback = std::function<void(GtkFileChooser* chooser, bool accepted)>;

void on_parent_destroyed(GtkWidget*, gpointer data);

// Keeps the chooser alive until it answers; GtkFileChooserNative is not owned by any window, and
// stays up when its parent goes unless told.
struct ChooserCall {
  ChooserCall(GObjectRef<GtkFileChooserNative> c, ChooserCallback answer, GtkWidget* p,
              platform::EventLoop& l)
      : chooser(std::move(c)), on_answer(std::move(answer)), parent(p), loop(l) {}
  ChooserCall(const ChooserCall&) = delete;
  ChooserCall& operator=(const ChooserCall&) = delete;
  // The chooser holds its parent until it goes, so the parent is still there.
  ~ChooserCall() {
    if (parent) {
      g_signal_handlers_disconnect_by_func(parent, reinterpret_cast<gpointer>(on_parent_destroyed),
                                           this);
    }
  }

  GObjectRef<GtkFileChooserNative> chooser;
  ChooserCallback on_answer;
  GtkWidget* parent;
  platform::EventLoop& loop;
};

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* l = files; l; l = l->next) {
    GCharPtr path(g_file_get_path(G_FILE(l->data)));
    if (path) paths.emplace_back(path.get());
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

// The place of the chosen type in the order the filters were added.
std::optional<std::size_t> chosen_filter(GtkFileChooser* chooser) {
  GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
  if (!current) return std::nullopt;
  std::optional<std::size_t> index;
  GSList* all = gtk_file_chooser_list_filters(chooser);
  std::size_t i = 0;
  for (GSList* l = all; l; l = l->next, ++i) {
    if (l->data == current) index = i;
  }
  g_slist_free(all);
  return index;
}

void on_chooser_response(GtkNativeDialog*, gint response, gpointer data) {
  // The signal stays connected; the call's data goes with the handler.
  auto* call = static_cast<ChooserCall*>(data);
  auto answer = std::move(call->on_answer);
  call->on_answer = nullptr;
  auto keep = call->chooser;
  g_signal_handlers_disconnect_by_data(keep.get(), data);  // frees `call`
  if (answer) answer(GTK_FILE_CHOOSER(keep.get()), response == GTK_RESPONSE_ACCEPT);
}

// The parent went while the chooser was up: the chooser goes too and answers as dismissed, after
// the parent's teardown, and not at all once the loop has ended.
void on_parent_destroyed(GtkWidget*, gpointer data) {
  auto* call = static_cast<ChooserCall*>(data);
  auto answer = std::move(call->on_answer);
  call->on_answer = nullptr;
  platform::EventLoop& loop = call->loop;
  auto keep = call->chooser;
  gtk_native_dialog_hide(GTK_NATIVE_DIALOG(keep.get()));
  g_signal_handlers_disconnect_by_data(keep.get(), data);  // frees `call`
  if (!answer || loop.ended()) return;
  loop.post([answer = std::move(answer)] { answer(nullptr, false); });
}

// GTK 3 matches patterns case by case; "*.docx" becomes "*.[dD][oO][cC][xX]", so that
// "REPORT.DOCX" is shown too. A pattern with its own brackets stays as it is.
std::string any_case(const std::string& pattern) {
  if (pattern.find('[') != std::string::npos) return pattern;
  std::string out;
  for (char c : pattern) {
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (lower == upper || static_cast<unsigned char>(c) >= 0x80) {
      out += c;
    } else {
      out += {'[', lower, upper, ']'};
    }
  }
  return out;
}

// Open dialogs match in any case; save dialogs keep the plain patterns, from which the chooser
// takes the extension it writes into the name.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters,
                 bool any_letter_case) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& pattern : f.patterns) {
      const std::string shown = any_letter_case ? any_case(pattern) : pattern;
      gtk_file_filter_add_pattern(filter, shown.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

void run_chooser(platform::EventLoop& loop, GtkWindow* parent, GtkFileChooserAction action,
                 const std::string& title, const char* accept,
                 const std::function<void(GtkFileChooser*)>& configure, ChooserCallback on_answer) {
  auto chooser = GObjectRef<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(title.c_str(), parent, action, accept, "_Cancel"));
  configure(GTK_FILE_CHOOSER(chooser.get()));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser.get()), TRUE);
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser.get());
  auto call = std::make_unique<ChooserCall>(chooser, std::move(on_answer),
                                            parent ? GTK_WIDGET(parent) : nullptr, loop);
  if (parent) g_signal_connect(parent, "destroy", G_CALLBACK(on_parent_destroyed), call.get());
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_chooser_response), box_for_glib(std::move(call)),
      [](gpointer data, GClosure*) { release_boxed<ChooserCall>(data); }, GConnectFlags{});
  gtk_native_dialog_show(dialog);
}

void set_start_folder(GtkFileChooser* chooser, const std::string& folder) {
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
}

std::optional<std::string> first(std::vector<std::string> paths) {
  if (paths.empty()) return std::nullopt;
  return std::move(paths.front());
}

ChooserCallback paths_answer(PathsCallback on_answer) {
  return [answer = std::move(on_answer)](GtkFileChooser* chooser, bool accepted) {
    answer(accepted ? chosen_paths(chooser) : std::vector<std::string>{});
  };
}

ChooserCallback first_path_answer(std::function<void(std::optional<std::string>)> on_answer) {
  return [answer = std::move(on_answer)](GtkFileChooser* chooser, bool accepted) {
    answer(accepted ? first(chosen_paths(chooser)) : std::nullopt);
  };
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::question:
      return GTK_MESSAGE_QUESTION;
    case MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

using ButtonCallback = std::function<void(std::optional<std::size_t>)>;

struct MessageCall {
  ButtonCallback on_answer;
  std::size_t buttons = 0;
  platform::EventLoop* loop = nullptr;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<MessageCall*>(data);
  std::optional<std::size_t> chosen;
  if (response >= 0 && static_cast<std::size_t>(response) < call->buttons) {
    chosen = static_cast<std::size_t>(response);
  }
  auto answer = std::move(call->on_answer);
  call->on_answer = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));  // frees `call`
  if (answer) answer(chosen);
}

// Destroyed without an answer (its parent window went away): answered as dismissed, after the
// window's teardown, and not at all once the loop has ended.
void on_message_destroyed(GtkWidget*, gpointer data) {
  auto* call = static_cast<MessageCall*>(data);
  auto answer = std::move(call->on_answer);
  call->on_answer = nullptr;
  if (!answer || call->loop->ended()) return;
  call->loop->post([answer = std::move(answer)] { answer(std::nullopt); });
}

}  // namespace

GtkDialogs::GtkDialogs(platform::EventLoop& loop, WindowLookup windows)
    : loop_(loop), windows_(std::move(windows)) {}

GtkWindow* GtkDialogs::parent(const std::string& label) const {
  return label.empty() || !windows_ ? nullptr : windows_(label);
}

void GtkDialogs::open_files(OpenFileRequest request, PathsCallback on_answer) {
  run_chooser(
      loop_, parent(request.parent_label), GTK_FILE_CHOOSER_ACTION_OPEN, request.title, "_Open",
      [&](GtkFileChooser* c) {
        gtk_file_chooser_set_select_multiple(c, request.multiple);
        gtk_file_chooser_set_local_only(c, TRUE);
        add_filters(c, request.filters, true);
        set_start_folder(c, request.start_folder);
      },
      paths_answer(std::move(on_answer)));
}

void GtkDialogs::save_file(SaveFileRequest request,
                           std::function<void(std::optional<SavedFile>)> on_answer) {
  run_chooser(
      loop_, parent(request.parent_label), GTK_FILE_CHOOSER_ACTION_SAVE, request.title, "_Save",
      [&](GtkFileChooser* c) {
        gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
        gtk_file_chooser_set_local_only(c, TRUE);
        add_filters(c, request.filters, false);
        set_start_folder(c, request.start_folder);
        if (!request.suggested_name.empty()) {
          gtk_file_chooser_set_current_name(c, request.suggested_name.c_str());
        }
      },
      [answer = std::move(on_answer)](GtkFileChooser* chooser, bool accepted) {
        auto path = accepted ? first(chosen_paths(chooser)) : std::nullopt;
        if (!path) return answer(std::nullopt);
        answer(SavedFile{std::move(*path), chosen_filter(chooser)});
      });
}

void GtkDialogs::pick_folder(FolderRequest request,
                             std::function<void(std::optional<std::string>)> on_answer) {
  run_chooser(
      loop_, parent(request.parent_label), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, request.title,
      "_Select",
      [&](GtkFileChooser* c) {
        gtk_file_chooser_set_local_only(c, TRUE);
        set_start_folder(c, request.start_folder);
      },
      first_path_answer(std::move(on_answer)));
}

void GtkDialogs::message(MessageRequest request, ButtonCallback on_answer) {
  if (request.buttons.empty()) request.buttons.emplace_back("OK");
  GtkWindow* owner = parent(request.parent_label);
  const int flags = request.modal ? GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT
                                  : GTK_DIALOG_DESTROY_WITH_PARENT;
  GtkWidget* dialog =
      gtk_message_dialog_new(owner, static_cast<GtkDialogFlags>(flags), message_type(request.kind),
                             GTK_BUTTONS_NONE, "%s", request.text.c_str());
  if (!request.modal) {
    gtk_window_set_focus_on_map(GTK_WINDOW(dialog), FALSE);
    if (!owner) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
  // Text without spaces (a long link) breaks between characters, so the dialog and its buttons
  // stay on the screen.
  GList* labels = gtk_container_get_children(
      GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* l = labels; l; l = l->next) {
    if (GTK_IS_LABEL(l->data))
      gtk_label_set_line_wrap_mode(GTK_LABEL(l->data), PANGO_WRAP_WORD_CHAR);
  }
  g_list_free(labels);
  for (std::size_t i = 0; i < request.buttons.size(); ++i) {
    // A plain label: the texts are shown as given, underscores included.
    GtkWidget* button = gtk_button_new_with_label(request.buttons[i].c_str());
    gtk_widget_show(button);
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button, static_cast<gint>(i));
    if (request.default_button == i) {
      gtk_widget_set_can_default(button, TRUE);
      gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(i));
      gtk_widget_grab_focus(button);
    }
  }
  auto call = std::make_unique<MessageCall>(
      MessageCall{std::move(on_answer), request.buttons.size(), &loop_});
  gpointer data = box_for_glib(std::move(call));
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), data);
  // Handlers go when the dialog is disposed, after "destroy": this one frees the call.
  g_signal_connect_data(
      dialog, "destroy", G_CALLBACK(on_message_destroyed), data,
      [](gpointer d, GClosure*) { release_boxed<MessageCall>(d); }, GConnectFlags{});
  if (request.modal) {
    gtk_window_present(GTK_WINDOW(dialog));
  } else {
    gtk_widget_show(dialog);  // shown without taking the keyboard
  }
}

}  // namespace qm::platform::gtk
