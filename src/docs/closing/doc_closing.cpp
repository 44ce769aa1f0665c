/*
 * Takes a document from a close request through its question and the release of its service copy
 * to the removal of its record and window. The usual path is request_close, answer,
 * close_document, finish_close; a clean document skips the question and an unlinked one skips the
 * wait. While docs_.quitting is set, finish_close calls request_quit again, which is how a quit
 * moves from one document to the next. The documents' lock is held only to look up or change a
 * record and is dropped before other objects or methods that lock again are called.
 */
#include "docs/closing/doc_closing.h"

#include <utility>

#include "docs/page/page_commands.h"
#include "docs/state/doc_title.h"
#include "platform/window.h"

namespace qm::docs {
DocClosing::~DocClosing() {
  // The callbacks hold `this`, so none may fire once the object is gone.
  for (platform::TimerId id : timers_) links_.platform.loop.cancel_timer(id);
}

void DocClosing::after(unsigned ms, std::function<void()> fn) {
  // The id is known only after add_timer returns, yet the callback needs it to take itself out of
  // timers_; the shared cell lets it read the value later.
  auto id = std::make_shared<platform::TimerId>(0);
  *id = links_.platform.loop.add_timer(ms, false, [this, id, fn = std::move(fn)] {
    timers_.erase(*id);
    fn();
  });
  timers_.insert(*id);
}

void DocClosing::request_close(const std::string& label) {
  std::optional<OpenDoc> doc;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    const OpenDoc& d = it->second;
    // A document that has not finished loading closes without a question, whatever its other flags
    // say.
    if (d.loaded && open_doc_is_dirty(d)) {
      // A copy without the bytes: the prompt needs the state and the texts only.
      OpenDoc view;
      view.name = d.name;
      view.source.kind = d.source.kind;
      view.online = d.online;
      view.save_waiting = d.save_waiting;
      view.write_error = d.write_error;
      // close_prompt_of tests only whether a write is owed, so an empty one is enough.
      if (d.pending_write) view.pending_write = OwedWrite{};
      if (d.held_write) view.held_write = OwedWrite{};
      view.tab_window = d.tab_window;
      doc = std::move(view);
    }
  }
  if (!doc) {
    close_document(label);
    return;
  }
  links_.windows.focus_document(label);
  // With a question already up, a second request just brings the document to the front.
  if (!asking_.insert(label).second) return;
  const ClosePrompt prompt = close_prompt_of(*doc);
  links_.platform.dialogs.message(
      close_prompt_request(prompt, *doc, doc->tab_window.value_or(label)),
      [this, label, prompt](std::optional<std::size_t> button) { answer(label, prompt, button); });
}

void DocClosing::save_waits(const std::string& label) {
  bool to_close = false;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    // With two waiting saves flagged false and true, to_close ends true and both flags end false;
    // the entries themselves stay.
    for (auto& [req, close] : it->second.close_after) {
      to_close = to_close || close;
      close = false;  // kept open, the save still goes once the service answers
    }
  }
  if (to_close) request_close(label);
}

void DocClosing::answer(const std::string& label, ClosePrompt prompt,
                        std::optional<std::size_t> button) {
  // Cleared before acting, so that a later close request can ask again.
  asking_.erase(label);
  switch (close_choice_of(prompt, button)) {
    case CloseChoice::save:
      if (prompt == ClosePrompt::not_on_disk) {
        links_.exports.save_as_dialog(label, false, true);
      } else {
        links_.exports.save_document(label, true);
      }
      break;
    case CloseChoice::close:
      close_document(label);
      break;
    case CloseChoice::keep_open:
      // Otherwise the next document to finish closing would start the quit again.
      docs_.quitting = false;
      break;
  }
}

void DocClosing::close_document(const std::string& label) {
  bool release = false;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    // Marks the wait for the page: request_quit no longer asks about this document, and its own
    // window's close request is no longer held back.
    it->second.closing = true;
    release = !it->second.source.is_service() && it->second.server_id.has_value();
  }
  if (!release) {
    finish_close(label);
    return;
  }
  links_.windows.doc_eval_cmd(label, to_page::release());
  // The page's "released" normally comes first; the later of the two finds nothing to do.
  after(kReleaseFallbackMs, [this, label] { finish_close(label); });
}

void DocClosing::finish_close(const std::string& label) {
  std::optional<OpenDoc> doc;
  {
    auto open = docs_.open_docs.lock();
    auto it = open->find(label);
    if (it == open->end()) return;
    doc = std::move(it->second);
    // Erasing the record is what turns a second call into an early return.
    open->erase(it);
  }
  links_.windows.release_doc_resources(*doc);
  if (doc->tab_window) {
    links_.tabs.close_doc_tab(*doc->tab_window, label);
  } else if (platform::Window* w = links_.platform.windows.window(label)) {
    w->destroy();
  }
  if (docs_.quitting) request_quit();
}

bool DocClosing::close_tab_window_documents(const std::string& label) {
  std::vector<std::string> labels;
  if (label.starts_with(kDocTabsPrefix)) {
    auto tabs = docs_.tab_windows.lock();
    if (auto it = tabs->find(label); it != tabs->end()) labels = it->second.docs;
  } else if (label.starts_with(kDocPrefix)) {
    auto open = docs_.open_docs.lock();
    if (auto it = open->find(label); it != open->end() && !it->second.closing) {
      labels.push_back(label);
    }
  }
  // Also the case for a document window whose close is already running, so that window may go.
  if (labels.empty()) return false;
  // After the window's close request has been answered: a close may destroy the window.
  links_.platform.loop.post([this, labels] {
    for (const std::string& l : labels) request_close(l);
  });
  return true;
}

void DocClosing::request_quit() {
  docs_.quitting = true;
  std::optional<std::string> ask;
  {
    auto open = docs_.open_docs.lock();
    for (const auto& [label, doc] : *open) {
      // One document is asked at a time. With A and B unsaved, A is asked first; once A is closed,
      // finish_close comes back here and finds B.
      if (doc.loaded && !doc.closing && open_doc_is_dirty(doc)) {
        ask = label;
        break;
      }
    }
  }
  if (ask) {
    request_close(*ask);
    return;
  }
  // Keeps a repeated quit from sending the releases and starting the timer twice.
  if (exit_started_) return;
  exit_started_ = true;
  const std::vector<std::string> linked = docs_.linked_doc_labels();
  for (const std::string& l : linked) links_.windows.doc_eval_cmd(l, to_page::release());
  if (linked.empty()) {
    links_.platform.loop.quit(0);
  } else {
    // The timer does not look at whether the pages have answered.
    after(kQuitReleaseMs, [this] { links_.platform.loop.quit(0); });
  }
}

}  // namespace qm::docs
