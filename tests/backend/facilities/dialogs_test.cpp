/*
 * Drives real GTK dialogs: a test makes a request, finds the resulting window among the toplevels,
 * works its widgets and runs the loop until the callback has answered. Requests return before the
 * answer, so each wait goes through a flag, counter or optional that the callback sets. Parent
 * windows come from a lookup function handed to GtkDialogs, and some tests destroy that parent to
 * see that one late answer comes, or none once the loop has ended. Dialogs are found by type
 * alone, so one left open could be mistaken for the next.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/gtk/dialogs/dialogs.h"
#include "platform/gtk/loop/event_loop.h"
#include "session.h"

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;
using testing::run_until;

class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }

  // Gives the last mapped toplevel of the type, or null. Windows that exist but are not on screen
  // are passed over, so a hidden dialog counts as gone.
  static GtkWidget* visible_dialog(GType type) {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) {
        found = GTK_WIDGET(l->data);
      }
    }
    // Only the list is ours to free; the widgets in it are not.
    g_list_free(all);
    return found;
  }

  // The visible dialog of the given type, once it is on screen.
  static GtkWidget* shown_dialog(GType type) {
    GtkWidget* found = nullptr;
    // The condition stores what it finds. After a timeout the result is still null, which callers
    // check before using the dialog.
    run_until([&] { return (found = visible_dialog(type)) != nullptr; });
    return found;
  }

  // As the person does it: the dialog's accept button. Where the chooser first checks the
  // chosen name in the background, it then presses the button itself, which without a real input
  // event does nothing under Xvfb; the person's second click stands in for that.
  static void accept(GtkWidget* dialog, const std::function<bool()>& answered) {
    // A failed assertion here leaves only this helper, not the test; the caller's own wait for the
    // answer then fails as well.
    GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(b, nullptr);
    gtk_button_clicked(GTK_BUTTON(b));
    // One second without an answer is taken to mean that the first click only started the name
    // check. Callers wait again afterwards, since the second click is not waited for here.
    if (run_until(answered, 1000)) return;
    gtk_button_clicked(GTK_BUTTON(b));
  }

  // The first widget of the type inside `root`, internal children included.
  static GtkWidget* find_child(GtkWidget* root, GType type) {
    // Searches depth first, and the root itself counts as a match.
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    // GTK takes a plain function pointer, so the lambda can capture nothing; the wanted type and
    // the result travel through this struct instead.
    struct Search {
      GType type;
      GtkWidget* found = nullptr;
    } search{type};
    gtk_container_forall(
        GTK_CONTAINER(root),
        [](GtkWidget* child, gpointer data) {
          auto* s = static_cast<Search*>(data);
          // The walk over the children cannot be stopped early, so once something is found the
          // remaining siblings are skipped here. Without the check a later match would replace the
          // first.
          if (!s->found) s->found = find_child(child, s->type);
        },
        &search);
    return search.found;
  }

  // Destroys the window a dialog of this type is over: the dialog goes with it and answers once,
  // after the window's teardown (the asker may still be reaching that window).
  static void destroy_under(GtkWidget* window, GType type, const int& answers) {
    // The counter is taken by reference so that the callback's increments show here. It must still
    // be 0 right after the destroy call, which proves that the answer is not given from inside the
    // teardown.
    gtk_widget_destroy(window);
    EXPECT_EQ(answers, 0);
    EXPECT_TRUE(run_until([&] { return answers == 1; }));
    // Leaves time for a wrong second answer to arrive before the count is checked again.
    testing::settle(100);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(visible_dialog(type), nullptr);
  }

  // Message buttons carry their index in the request as response id, so 0 is the first one. An id
  // without a button gives an empty string.
  static std::string button_label(GtkWidget* dialog, int response) {
    GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    return b ? gtk_button_get_label(GTK_BUTTON(b)) : "";
  }

  static fs::path folder() {
    const auto dir = testing::session_root() / "dialogs";
    // Existing folders are accepted and the files simply rewritten, so each test can call this
    // afresh.
    fs::create_directories(dir / "sub");
    for (const char* name : {"a.docx", "b.docx", "c.txt"}) testing::write_file(dir / name, "x");
    return dir;
  }

  // Declared before the dialogs, which are built on it and so are destroyed first.
  EventLoop loop;
  GtkDialogs dialogs{loop};
};

TEST_F(DialogsTest, MessageAnswersTheIndexOfTheChosenButton) {
  std::optional<std::size_t> answer;
  int answers = 0;
  dialogs.message({"Unsaved changes",
                   "Save \"Report\" before closing?",
                   MessageKind::question,
                   {"Save", "Don't_save", "Cancel"}},
                  [&](std::optional<std::size_t> b) {
                    answer = b;
                    ++answers;
                  });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Unsaved changes");
  gchar* text = nullptr;
  GtkMessageType type;
  // The text comes back as a copy that the test has to free; the message type is a plain value.
  g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
  EXPECT_STREQ(text, "Save \"Report\" before closing?");
  EXPECT_EQ(type, GTK_MESSAGE_QUESTION);
  g_free(text);
  EXPECT_EQ(button_label(dialog, 0), "Save");
  // GTK can read an underscore in a button label as a mnemonic mark, so the label must come back
  // with it neither dropped nor doubled.
  EXPECT_EQ(button_label(dialog, 1), "Don't_save");  // shown as given
  EXPECT_EQ(button_label(dialog, 2), "Cancel");

  // Clicks the button with response id 1, and the same number is expected as the answer.
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), 1)));
  EXPECT_TRUE(run_until([&] { return answers == 1; }));
  EXPECT_EQ(answer, 1u);
  testing::settle(100);
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(visible_dialog(GTK_TYPE_MESSAGE_DIALOG), nullptr);  // gone
}

TEST_F(DialogsTest, ClosedMessageAnswersNoneAndEmptyButtonsMeanOk) {
  // Starts with a value so that the empty answer checked at the end can only have come from the
  // callback.
  std::optional<std::size_t> answer = 7;
  bool done = false;
  dialogs.message({"Note", "Done.", MessageKind::info, {}}, [&](std::optional<std::size_t> b) {
    answer = b;
    done = true;
  });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  // An empty button list still gives one button, with response id 0.
  EXPECT_EQ(button_label(dialog, 0), "OK");
  // This is the response GTK gives when the window is closed by its frame. It matches no button
  // index, so the answer is empty.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  EXPECT_TRUE(run_until([&] { return done; }));
  EXPECT_EQ(answer, std::nullopt);
}

// A dialog sits over the window its request names; when that window goes, the dialog answers.
TEST_F(DialogsTest, MessageOverItsParentWindowAnswersNoneWhenTheWindowGoes) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  std::vector<std::string> looked_up;
  // Records each label it is asked for, which shows below that the request led to exactly one
  // lookup, with the label as given.
  GtkDialogs with_windows(loop, [&](const std::string& label) -> GtkWindow* {
    looked_up.push_back(label);
    return label == "doc-1" ? GTK_WINDOW(window) : nullptr;
  });
  int answers = 0;
  std::optional<std::size_t> answer = 5;
  with_windows.message(
      {"Close", "Save changes?", MessageKind::warning, {"Save", "Discard"}, "doc-1"},
      [&](std::optional<std::size_t> b) {
        answer = b;
        ++answers;
      });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(looked_up, std::vector<std::string>{"doc-1"});
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));

  destroy_under(window, GTK_TYPE_MESSAGE_DIALOG, answers);
  EXPECT_EQ(answer, std::nullopt);

  // A label without a window: the dialog has no parent.
  bool done = false;
  // The window is already destroyed here, but the lookup gives null for "doc-2" and so does not
  // hand out the old pointer.
  with_windows.message({"T", "t", MessageKind::info, {}, "doc-2"},
                       [&](std::optional<std::size_t>) { done = true; });
  dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), 0);
  EXPECT_TRUE(run_until([&] { return done; }));
}

// The program's end destroys its windows after those who asked are gone: a box that goes with
// its window then answers nobody.
TEST_F(DialogsTest, MessageGoingWithItsWindowAfterTheLoopEndedDoesNotAnswer) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  GtkDialogs with_windows(loop, [&](const std::string&) { return GTK_WINDOW(window); });
  int answers = 0;
  with_windows.message({"Changed", "Keep yours?", MessageKind::warning, {"Keep", "Reload"}, "d"},
                       [&](std::optional<std::size_t>) { ++answers; });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(dialog, nullptr);
  // Quitting before running makes run() return straight away with the code 0 and leaves the loop
  // marked as ended, while the dialog is still open.
  loop.quit(0);
  ASSERT_EQ(loop.run(), 0);
  ASSERT_TRUE(loop.ended());

  gtk_widget_destroy(window);
  // Gives a deferred answer the time to arrive, so that a count of 0 means it was held back and is
  // not merely late.
  testing::settle(200);
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(visible_dialog(GTK_TYPE_MESSAGE_DIALOG), nullptr);
}

TEST_F(DialogsTest, OpenWithFiltersAndSeveralFiles) {
  const auto dir = folder();
  // The filter's pattern matches the extension in any letter case.
  for (const char* name : {"REPORT.DOCX", "Mixed.Docx"}) testing::write_file(dir / name, "x");
  std::optional<std::vector<std::string>> answer;
  // The flag after the filters asks for multiple selection, and the last value is the folder to
  // start in.
  dialogs.open_files(
      {"Open documents", {{"Documents", {"*.docx"}}, {"All files", {"*"}}}, true, dir.string()},
      [&](std::vector<std::string> paths) { answer = std::move(paths); });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Open documents");
  EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  ASSERT_EQ(g_slist_length(filters), 2u);
  EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Documents");
  g_slist_free(filters);

  // Counts the chosen files. The list and the references in it belong to the caller, hence the
  // full free on each call.
  auto selected = [&] {
    GSList* files = gtk_file_chooser_get_files(chooser);
    const guint n = g_slist_length(files);
    g_slist_free_full(files, g_object_unref);
    return n;
  };
  // Once the folder has loaded, everything the first filter shows: the four documents, not c.txt.
  gtk_file_chooser_select_filename(chooser, (dir / "a.docx").c_str());
  // The chooser loads its folder in the background. Waiting for the one selected file shows that
  // rows are there before all of them are selected.
  ASSERT_TRUE(run_until([&] { return selected() == 1; }));
  gtk_file_chooser_select_all(chooser);
  ASSERT_TRUE(run_until([&] { return selected() == 4; }));
  // The count could pass through 4 on its way to 5 if c.txt were let in, so it has to hold after a
  // pause.
  testing::settle(100);
  EXPECT_EQ(selected(), 4u);
  accept(dialog, [&] { return answer.has_value(); });
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  auto paths = *answer;
  // The chooser promises no order. Sorting by bytes puts capitals before small letters, hence
  // Mixed, REPORT, a, b in the expected list.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "Mixed.Docx", dir / "REPORT.DOCX",
                                             dir / "a.docx", dir / "b.docx"}));
}

TEST_F(DialogsTest, SaveSuggestsTheNameAndCancelAnswersNone) {
  const auto dir = folder();
  // Two levels: the outer optional is empty until the callback has run, the inner one is empty
  // when the dialog was cancelled.
  std::optional<std::optional<SavedFile>> answer;
  dialogs.save_file({"Save as", {}, "Report 2026.docx", dir.string()},
                    [&](std::optional<SavedFile> file) { answer = std::move(file); });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  EXPECT_STREQ(name, "Report 2026.docx");
  g_free(name);
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog)));
  accept(dialog, [&] { return answer.has_value(); });
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  // Without a type list in the request there is no index to report, so the second member is empty.
  EXPECT_EQ(*answer, (SavedFile{(dir / "Report 2026.docx").string(), std::nullopt}));

  // Without the reset the next wait would end at once on the previous answer.
  answer.reset();
  dialogs.save_file({"Save as", {}, "x.docx", dir.string()},
                    [&](std::optional<SavedFile> file) { answer = std::move(file); });
  dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, std::nullopt);
}

// The type list as a person uses it: the dialog's own list box, where the second entry is picked.
TEST_F(DialogsTest, SaveTellsWhichTypeWasChosen) {
  const auto dir = folder();
  const std::vector<FileFilter> types = {
      {"Word Document", {"*.docx"}}, {"OpenDocument Text", {"*.odt"}}, {"PDF", {"*.pdf"}}};
  // Pairs the entry picked in the list with the index the answer must tell. With nothing picked, 0
  // is expected, so the first type counts as chosen from the start.
  struct Row {
    std::optional<int> picked;  // none: the list left as it came
    std::size_t told;
  };
  for (const Row& row : {Row{1, 1}, Row{2, 2}, Row{std::nullopt, 0}}) {
    SCOPED_TRACE(row.picked.value_or(-1));
    std::optional<std::optional<SavedFile>> answer;
    dialogs.save_file({"Save As", types, "Report", dir.string()},
                      [&](std::optional<SavedFile> file) { answer = std::move(file); });
    GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(dialog, nullptr);
    // The type list is taken to be the first combo box in the dialog; the count of 3 below
    // confirms that it holds one row per type.
    GtkComboBox* list = GTK_COMBO_BOX(find_child(dialog, GTK_TYPE_COMBO_BOX));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(list), nullptr), 3);
    if (row.picked) gtk_combo_box_set_active(list, *row.picked);
    accept(dialog, [&] { return answer.has_value(); });
    ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
    ASSERT_TRUE(answer->has_value());
    // The path is the name as it stood in the dialog: "Report" gains no extension, even when the
    // second or third type is picked.
    EXPECT_EQ(**answer, (SavedFile{(dir / "Report").string(), row.told}));
  }
}

// A file dialog over a window that goes goes with it, and answers as dismissed.
TEST_F(DialogsTest, SaveOverItsParentWindowAnswersNoneWhenTheWindowGoes) {
  const auto dir = folder();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(window);
  GtkDialogs with_windows(loop, [&](const std::string&) { return GTK_WINDOW(window); });
  int answers = 0;
  // Starts filled, so that an empty value at the end proves the callback ran with no file.
  std::optional<SavedFile> answer = SavedFile{"x"};
  with_windows.save_file({"Save as Copy", {}, "Plan (my copy).docx", dir.string(), "doc-1"},
                         [&](std::optional<SavedFile> file) {
                           answer = std::move(file);
                           ++answers;
                         });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));

  destroy_under(window, GTK_TYPE_FILE_CHOOSER_DIALOG, answers);
  EXPECT_EQ(answer, std::nullopt);
}

TEST_F(DialogsTest, PickFolder) {
  const auto dir = folder();
  std::optional<std::optional<std::string>> answer;
  dialogs.pick_folder({"Download folder", dir.string()},
                      [&](std::optional<std::string> path) { answer = std::move(path); });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(dialog)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), (dir / "sub").c_str());
  // The selection takes effect only once the chooser has loaded the folder. Accepting earlier
  // could answer with another folder, so the reported name is polled until it is the one asked
  // for.
  ASSERT_TRUE(run_until([&] {
    gchar* f = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    const bool ok = f && std::string(f) == (dir / "sub").string();
    g_free(f);
    return ok;
  }));
  accept(dialog, [&] { return answer.has_value(); });
  ASSERT_TRUE(run_until([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, (dir / "sub").string());
}

}  // namespace
}  // namespace qm::platform::gtk
