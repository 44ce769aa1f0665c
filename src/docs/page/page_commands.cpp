/*
 * Builds the JSON commands for the document page, one function for each op. Each builder gets an
 * object from `start` with "op" already set, adds its members and turns it into a string with
 * `text`. The op names come from `kRows`, the same table that `page_op_rows` gives out, so a new
 * op needs an `Op` value, a row and a builder.
 */
#include "docs/page/page_commands.h"

#include <nlohmann/json.hpp>

#include "util/json_text.h"

namespace qm::docs::to_page {
namespace {

// In the order of kRows.
enum class Op {
  save,
  export_as,
  sync,
  release,
  reload,
  retitle,
  notice,
  uno,
  assistant,
  session,
  online
};

// Indexed by `Op`, so a row added, moved or removed here needs the same change in the enum, or
// builders send another op's name. A row with fewer than four members leaves the rest as empty
// views, which readers of the table have to skip.
constexpr PageOpRow kRows[] = {
    {"save", {"req"}},
    {"export", {"req", "fmt"}},
    {"sync", {}},
    {"release", {}},
    {"reload", {"text"}},
    {"retitle", {"name", "disk_version", "kind"}},
    {"notice", {"level", "text", "button", "action"}},
    {"uno", {"command"}},
    {"assistant", {}},
    {"session", {"session"}},
    {"online", {"online"}},
};

// The ordered JSON type keeps members as they were inserted, so "op" comes first in every command.
nlohmann::ordered_json start(Op op) {
  nlohmann::ordered_json j;
  j["op"] = kRows[static_cast<std::size_t>(op)].name;
  return j;
}

// Page texts may hold anything; invalid UTF-8 becomes U+FFFD instead of failing the dump.
std::string text(const nlohmann::ordered_json& j) {
  return util::json_text(j);
}

std::string_view level_word(NoticeLevel level) {
  switch (level) {
    case NoticeLevel::info:
      return "info";
    case NoticeLevel::error:
      return "error";
    case NoticeLevel::clear:
      return "clear";
  }
  // Reached only by a value outside the enumerators; it then counts as a plain toast.
  return "info";
}

}  // namespace

std::span<const PageOpRow> page_op_rows() {
  return kRows;
}

std::string save(std::uint32_t req) {
  auto j = start(Op::save);
  j["req"] = req;
  return text(j);
}

std::string export_as(std::uint32_t req, std::string_view format) {
  auto j = start(Op::export_as);
  j["req"] = req;
  j["fmt"] = std::string(format);
  return text(j);
}

std::string sync() {
  return text(start(Op::sync));
}

std::string release() {
  return text(start(Op::release));
}

std::string reload(std::string_view toast) {
  auto j = start(Op::reload);
  j["text"] = std::string(toast);
  return text(j);
}

std::string retitle(std::string_view name, std::uint64_t disk_version, std::string_view kind) {
  auto j = start(Op::retitle);
  j["name"] = std::string(name);
  j["disk_version"] = disk_version;
  j["kind"] = std::string(kind);
  return text(j);
}

// Leaves "button" and "action" out altogether; `error_notice` is the builder that sets them, under
// the same op.
std::string notice(NoticeLevel level, std::string_view shown) {
  auto j = start(Op::notice);
  j["level"] = std::string(level_word(level));
  j["text"] = std::string(shown);
  return text(j);
}

std::string clear_notice() {
  return notice(NoticeLevel::clear, "");
}

std::string error_notice(std::string_view shown, std::string_view button, std::string_view action) {
  auto j = start(Op::notice);
  j["level"] = std::string(level_word(NoticeLevel::error));
  j["text"] = std::string(shown);
  j["button"] = std::string(button);
  j["action"] = std::string(action);
  return text(j);
}

std::string uno(std::string_view command) {
  auto j = start(Op::uno);
  j["command"] = std::string(command);
  return text(j);
}

std::string assistant() {
  return text(start(Op::assistant));
}

std::string session(std::string_view session_json) {
  auto j = start(Op::session);
  // With exceptions turned off, a parse error gives a discarded value, which the next line
  // replaces by null. Valid JSON is nested as a value, not as a quoted string: `{"a":1}` arrives
  // as an object.
  j["session"] = nlohmann::ordered_json::parse(session_json, nullptr, false);
  if (j["session"].is_discarded()) j["session"] = nullptr;
  return text(j);
}

std::string online(bool reachable) {
  auto j = start(Op::online);
  j["online"] = reachable;
  return text(j);
}

}  // namespace qm::docs::to_page
