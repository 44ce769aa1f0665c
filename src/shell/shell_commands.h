#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/invocation.h"

namespace qm::shell {

// The bodies of the shell's own commands. The dispatcher has read the arguments and made the
// caller check before any of these runs. The secure-store bodies run on the worker pool, the
// others on the UI thread.
class ShellCommands {
 public:
  virtual ~ShellCommands() = default;
  // Strings and the caller arrive by reference. A body that posts work for later must copy what it
  // needs, because nothing here keeps them alive after it returns.
  virtual Answer desktop_info(const Caller& caller) = 0;
  virtual Answer notify_native(const Caller& caller, std::uint32_t id, const std::string& title,
                               const std::string& body, const std::optional<std::string>& tag) = 0;
  virtual Answer print_page(const Caller& caller) = 0;
  virtual Answer hide_quick(const Caller& caller) = 0;
  virtual Answer open_in_main(const Caller& caller, const std::string& path) = 0;
  virtual Answer open_external(const Caller& caller, const std::string& url) = 0;
  virtual Answer set_badge_part(const Caller& caller, const std::string& source,
                                std::uint32_t count) = 0;
  virtual Answer set_badge_count(const Caller& caller, std::uint32_t count) = 0;
  virtual Answer report_zorv_number(const Caller& caller, const std::string& display) = 0;
  // Three strings in a row: the compiler cannot notice if a caller or an override swaps `kind`,
  // `id` and `name`.
  virtual Answer open_document(const Caller& caller, const std::string& kind, const std::string& id,
                               const std::string& name) = 0;
  // An absent `private_window` is distinct from false, so a body can tell a choice left out from
  // an explicit no.
  virtual Answer open_browser(const Caller& caller, std::optional<bool> private_window,
                              const std::optional<std::string>& url) = 0;
  virtual Answer windows_list(const Caller& caller) = 0;
  virtual Answer windows_focus(const Caller& caller, const std::string& id) = 0;
  // The three secure-store bodies get no Caller, so nothing in them can depend on which page
  // asked. As they run on workers, they may overlap each other and the UI thread's bodies: state
  // they share with those needs a lock.
  virtual Answer secure_get(const std::string& key) = 0;
  virtual Answer secure_set(const std::string& key, const std::string& value) = 0;
  virtual Answer secure_delete(const std::string& key) = 0;
};

// Stands in until the shell's command bodies are built: every body answers "unavailable".
class UnavailableShellCommands : public ShellCommands {
 public:
  // The arguments are unnamed because none is read. No body here touches any state, so the answer
  // is the same on the UI thread and on a worker.
  Answer desktop_info(const Caller&) override { return Answer::error(kUnavailable); }
  Answer notify_native(const Caller&, std::uint32_t, const std::string&, const std::string&,
                       const std::optional<std::string>&) override {
    return Answer::error(kUnavailable);
  }
  Answer print_page(const Caller&) override { return Answer::error(kUnavailable); }
  Answer hide_quick(const Caller&) override { return Answer::error(kUnavailable); }
  Answer open_in_main(const Caller&, const std::string&) override {
    return Answer::error(kUnavailable);
  }
  Answer open_external(const Caller&, const std::string&) override {
    return Answer::error(kUnavailable);
  }
  Answer set_badge_part(const Caller&, const std::string&, std::uint32_t) override {
    return Answer::error(kUnavailable);
  }
  Answer set_badge_count(const Caller&, std::uint32_t) override {
    return Answer::error(kUnavailable);
  }
  Answer report_zorv_number(const Caller&, const std::string&) override {
    return Answer::error(kUnavailable);
  }
  Answer open_document(const Caller&, const std::string&, const std::string&,
                       const std::string&) override {
    return Answer::error(kUnavailable);
  }
  Answer open_browser(const Caller&, std::optional<bool>,
                      const std::optional<std::string>&) override {
    return Answer::error(kUnavailable);
  }
  Answer windows_list(const Caller&) override { return Answer::error(kUnavailable); }
  Answer windows_focus(const Caller&, const std::string&) override {
    return Answer::error(kUnavailable);
  }
  // An error rather than an empty value, so that a store that is not there is not taken for a key
  // without a value.
  Answer secure_get(const std::string&) override { return Answer::error(kUnavailable); }
  // The value is dropped; nothing is kept for a later secure_get.
  Answer secure_set(const std::string&, const std::string&) override {
    return Answer::error(kUnavailable);
  }
  Answer secure_delete(const std::string&) override { return Answer::error(kUnavailable); }
};

}  // namespace qm::shell
