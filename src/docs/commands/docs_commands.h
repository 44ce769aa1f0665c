#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/commands/invocation.h"

namespace qm::docs {

// The changes a document page reports with `doc_state`.
struct DocStateUpdate {
  std::string handle;
  std::optional<bool> loaded, modified, online, save_waiting;
  std::optional<std::uint64_t> version;
  std::optional<bool> can_write;
  std::optional<std::string> name;
};

// The document commands. Each runs the document caller check itself (web view "doc-", page on
// the service origin or the local document host at "/desktop/doc", the window's own handle).
class DocsCommands {
 public:
  virtual ~DocsCommands() = default;
  // UI thread, arguments already read.
  virtual core::Answer doc_info(const core::Caller& caller, const std::string& handle) = 0;
  virtual core::Answer doc_state(const core::Caller& caller, const DocStateUpdate& update) = 0;
  virtual core::Answer doc_saved(const core::Caller& caller, const std::string& handle,
                                 std::uint32_t req, bool ok,
                                 const std::optional<std::string>& error) = 0;
  virtual core::Answer doc_command(const core::Caller& caller, const std::string& handle,
                                   const std::string& action) = 0;
  virtual core::Answer doc_show_main(const core::Caller& caller, const std::string& handle) = 0;
  virtual core::Answer doc_export_failed(const core::Caller& caller, const std::string& handle,
                                         std::uint32_t req, const std::string& error) = 0;
  virtual core::Answer doc_linked(const core::Caller& caller, const std::string& handle,
                                  const std::string& id, std::uint64_t version) = 0;
  // Tab bar of a tabbed document window ("doctabbar-"), UI thread.
  virtual core::Answer tabs_new(const core::Caller& caller) = 0;
  virtual core::Answer tabs_close(const core::Caller& caller, const std::string& id) = 0;
  virtual core::Answer tabs_activate(const core::Caller& caller, const std::string& id) = 0;
  virtual core::Answer tabs_state(const core::Caller& caller) = 0;
  // Tasks on the worker pool: each gets the whole call, reads its own arguments (named, or a raw
  // body with x-doc-* headers) and answers through the call's resolver.
  virtual void doc_ai(core::Invocation call) = 0;
  virtual void doc_read_local(core::Invocation call) = 0;
  virtual void doc_write_back(core::Invocation call) = 0;
  virtual void doc_export_data(core::Invocation call) = 0;
  // The offline copy of a service document and the session its page sees.
  virtual void doc_cache(core::Invocation call) = 0;
  virtual void doc_session(core::Invocation call) = 0;
};

// Stands in until documents are built.
class UnavailableDocsCommands : public DocsCommands {
 public:
  core::Answer doc_info(const core::Caller&, const std::string&) override { return no(); }
  core::Answer doc_state(const core::Caller&, const DocStateUpdate&) override { return no(); }
  core::Answer doc_saved(const core::Caller&, const std::string&, std::uint32_t, bool,
                         const std::optional<std::string>&) override {
    return no();
  }
  core::Answer doc_command(const core::Caller&, const std::string&, const std::string&) override {
    return no();
  }
  core::Answer doc_show_main(const core::Caller&, const std::string&) override { return no(); }
  core::Answer doc_export_failed(const core::Caller&, const std::string&, std::uint32_t,
                                 const std::string&) override {
    return no();
  }
  core::Answer doc_linked(const core::Caller&, const std::string&, const std::string&,
                          std::uint64_t) override {
    return no();
  }
  core::Answer tabs_new(const core::Caller&) override { return no(); }
  core::Answer tabs_close(const core::Caller&, const std::string&) override { return no(); }
  core::Answer tabs_activate(const core::Caller&, const std::string&) override { return no(); }
  core::Answer tabs_state(const core::Caller&) override { return no(); }
  void doc_ai(core::Invocation call) override { call.resolver.answer(no()); }
  void doc_read_local(core::Invocation call) override { call.resolver.answer(no()); }
  void doc_write_back(core::Invocation call) override { call.resolver.answer(no()); }
  void doc_export_data(core::Invocation call) override { call.resolver.answer(no()); }
  void doc_cache(core::Invocation call) override { call.resolver.answer(no()); }
  void doc_session(core::Invocation call) override { call.resolver.answer(no()); }

 private:
  static core::Answer no() { return core::Answer::error(core::kUnavailable); }
};

}  // namespace qm::docs
