#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/invocation.h"

namespace qm::docs {

// The changes a document page reports with `doc_state`.
struct DocStateUpdate {
  std::string handle;
  std::optional<bool> loaded, modified, online;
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
  virtual shell::Answer doc_info(const shell::Caller& caller, const std::string& handle) = 0;
  virtual shell::Answer doc_state(const shell::Caller& caller, const DocStateUpdate& update) = 0;
  virtual shell::Answer doc_saved(const shell::Caller& caller, const std::string& handle,
                                  std::uint32_t req, bool ok,
                                  const std::optional<std::string>& error) = 0;
  virtual shell::Answer doc_command(const shell::Caller& caller, const std::string& handle,
                                    const std::string& action) = 0;
  virtual shell::Answer doc_show_main(const shell::Caller& caller, const std::string& handle) = 0;
  virtual shell::Answer doc_export_failed(const shell::Caller& caller, const std::string& handle,
                                          std::uint32_t req, const std::string& error) = 0;
  virtual shell::Answer doc_linked(const shell::Caller& caller, const std::string& handle,
                                   const std::string& id, std::uint64_t version) = 0;
  // Tab bar of a tabbed document window ("doctabbar-"), UI thread.
  virtual shell::Answer tabs_new(const shell::Caller& caller) = 0;
  virtual shell::Answer tabs_close(const shell::Caller& caller, const std::string& id) = 0;
  virtual shell::Answer tabs_activate(const shell::Caller& caller, const std::string& id) = 0;
  virtual shell::Answer tabs_state(const shell::Caller& caller) = 0;
  // Tasks on the worker pool: each gets the whole call, reads its own arguments (named, or a raw
  // body with x-doc-* headers) and answers through the call's resolver.
  virtual void doc_ai(shell::Invocation call) = 0;
  virtual void doc_read_local(shell::Invocation call) = 0;
  virtual void doc_write_back(shell::Invocation call) = 0;
  virtual void doc_export_data(shell::Invocation call) = 0;
};

// Stands in until documents are built.
class UnavailableDocsCommands : public DocsCommands {
 public:
  shell::Answer doc_info(const shell::Caller&, const std::string&) override { return no(); }
  shell::Answer doc_state(const shell::Caller&, const DocStateUpdate&) override { return no(); }
  shell::Answer doc_saved(const shell::Caller&, const std::string&, std::uint32_t, bool,
                          const std::optional<std::string>&) override {
    return no();
  }
  shell::Answer doc_command(const shell::Caller&, const std::string&, const std::string&) override {
    return no();
  }
  shell::Answer doc_show_main(const shell::Caller&, const std::string&) override { return no(); }
  shell::Answer doc_export_failed(const shell::Caller&, const std::string&, std::uint32_t,
                                  const std::string&) override {
    return no();
  }
  shell::Answer doc_linked(const shell::Caller&, const std::string&, const std::string&,
                           std::uint64_t) override {
    return no();
  }
  shell::Answer tabs_new(const shell::Caller&) override { return no(); }
  shell::Answer tabs_close(const shell::Caller&, const std::string&) override { return no(); }
  shell::Answer tabs_activate(const shell::Caller&, const std::string&) override { return no(); }
  shell::Answer tabs_state(const shell::Caller&) override { return no(); }
  void doc_ai(shell::Invocation call) override { call.resolver.answer(no()); }
  void doc_read_local(shell::Invocation call) override { call.resolver.answer(no()); }
  void doc_write_back(shell::Invocation call) override { call.resolver.answer(no()); }
  void doc_export_data(shell::Invocation call) override { call.resolver.answer(no()); }

 private:
  static shell::Answer no() { return shell::Answer::error(shell::kUnavailable); }
};

}  // namespace qm::docs
