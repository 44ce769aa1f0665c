/*
 * Sets the boundary between command dispatch and the code that carries a command out: a method
 * receives arguments already read from the call and returns an Answer, which its caller passes to
 * the resolver. The bodies therefore never see the Invocation and cannot answer later by
 * themselves. A second class implements the same interface with a fixed error, so dispatch can run
 * before real bodies exist.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/commands/invocation.h"

namespace qm::shell {

// The bodies of the shell's own commands. The dispatcher has read the arguments and made the
// caller check before any of these runs. The secure-store bodies run on the worker pool, the
// others on the UI thread.
class ShellCommands {
 public:
  // Virtual so that an implementation can be destroyed through a ShellCommands pointer.
  virtual ~ShellCommands() = default;
  virtual core::Answer desktop_info(const core::Caller& caller) = 0;
  // The strings are locals of the calling handler and end when it returns, here and in the methods
  // below. A body that defers work must copy what it needs.
  virtual core::Answer notify_native(const core::Caller& caller, std::uint32_t id,
                                     const std::string& title, const std::string& body,
                                     const std::optional<std::string>& tag) = 0;
  virtual core::Answer print_page(const core::Caller& caller) = 0;
  virtual core::Answer hide_quick(const core::Caller& caller) = 0;
  virtual core::Answer open_in_main(const core::Caller& caller, const std::string& path) = 0;
  virtual core::Answer open_external(const core::Caller& caller, const std::string& url) = 0;
  virtual core::Answer set_badge_part(const core::Caller& caller, const std::string& source,
                                      std::uint32_t count) = 0;
  virtual core::Answer set_badge_count(const core::Caller& caller, std::uint32_t count) = 0;
  virtual core::Answer report_zorv_number(const core::Caller& caller,
                                          const std::string& display) = 0;
  virtual core::Answer open_document(const core::Caller& caller, const std::string& kind,
                                     const std::string& id, const std::string& name) = 0;
  // An empty `private_window` is a third state beside true and false, and the body has to choose
  // what it means.
  virtual core::Answer open_browser(const core::Caller& caller, std::optional<bool> private_window,
                                    const std::optional<std::string>& url) = 0;
  // The AppShellCommands body waits up to five seconds for the main loop to produce the list, and
  // answers an error if that time runs out.
  virtual core::Answer windows_list(const core::Caller& caller) = 0;
  // The AppShellCommands body posts the request with its own copy of `id` and answers null at
  // once, so null does not tell whether a window was focused.
  virtual core::Answer windows_focus(const core::Caller& caller, const std::string& id) = 0;
  // The store methods take no Caller because the check is over by the time they run. Being on pool
  // threads, they can overlap with each other and with the UI-thread bodies, so state shared
  // between them needs its own protection.
  virtual core::Answer secure_get(const std::string& key) = 0;
  virtual core::Answer secure_set(const std::string& key, const std::string& value) = 0;
  virtual core::Answer secure_delete(const std::string& key) = 0;
};

// Stands in until the shell's command bodies are built: every body answers "unavailable".
class UnavailableShellCommands : public ShellCommands {
 public:
  // The parameters stay unnamed because the answer does not depend on them; the same holds for the
  // overrides below.
  core::Answer desktop_info(const core::Caller&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer notify_native(const core::Caller&, std::uint32_t, const std::string&,
                             const std::string&, const std::optional<std::string>&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer print_page(const core::Caller&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer hide_quick(const core::Caller&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer open_in_main(const core::Caller&, const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer open_external(const core::Caller&, const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer set_badge_part(const core::Caller&, const std::string&, std::uint32_t) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer set_badge_count(const core::Caller&, std::uint32_t) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer report_zorv_number(const core::Caller&, const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer open_document(const core::Caller&, const std::string&, const std::string&,
                             const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer open_browser(const core::Caller&, std::optional<bool>,
                            const std::optional<std::string>&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer windows_list(const core::Caller&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer windows_focus(const core::Caller&, const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  // Gives the same error for any key, so the answer says nothing about whether the key exists.
  core::Answer secure_get(const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer secure_set(const std::string&, const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
  core::Answer secure_delete(const std::string&) override {
    return core::Answer::error(core::kUnavailable);
  }
};

}  // namespace qm::shell
