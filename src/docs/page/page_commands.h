#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The commands the native side gives the document page (`window.__ZORVDOC__.cmd`), each with its
// one builder: every sender builds its command here, so the page and the native side share one
// list of ops and members (the page test holds the script's `ops` against page_op_rows()).
namespace qm::docs::to_page {

// One op and the members its builders may give it.
struct PageOpRow {
  std::string_view name;
  std::array<std::string_view, 4> members;
};
std::span<const PageOpRow> page_op_rows();

// Save in the editor, then answer `doc_saved` with `req`.
std::string save(std::uint32_t req);
// Export in `format` ("pdf", "docx", …), then answer `doc_export_data` or `doc_export_failed`.
std::string export_as(std::uint32_t req, std::string_view format);
// Write back to disk now.
std::string sync();
// Release the service copy, then answer the action "released".
std::string release();
// Open the document again, with `text` as a toast.
std::string reload(std::string_view text);
// The document's new name, disk version and kind.
std::string retitle(std::string_view name, std::uint64_t disk_version, std::string_view kind);

// "error" shows the error bar, "clear" hides it when it shows an error, "info" is a toast.
enum class NoticeLevel { info, error, clear };
std::string notice(NoticeLevel level, std::string_view text);
std::string clear_notice();
// The error bar with a button that asks for the document action `action`.
std::string error_notice(std::string_view text, std::string_view button, std::string_view action);

// An editor command; the page sends only ".uno:" and letters.
std::string uno(std::string_view command);
std::string assistant();
// The session hint; text that is no JSON becomes null.
std::string session(std::string_view session_json);
// What the window's probe found of the service.
std::string online(bool reachable);

}  // namespace qm::docs::to_page
