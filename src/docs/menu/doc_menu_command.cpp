/*
 * Turns the id of a chosen menu item into one call on the DocMenuTarget. After the "doc:" prefix
 * is cut, the rest is looked up in a table of exact ids, then tried against the prefixes that
 * carry an argument, and what is left goes to the focused document as a named action. An id with
 * the prefix counts as handled even when nothing could be done, for example without a focused
 * document.
 */
#include "docs/menu/doc_menu_command.h"

#include <array>
#include <limits>
#include "docs/menu/doc_menu_table.h"
#include "docs/page/page_commands.h"
#include "docs/state/doc_paths.h"

namespace qm::docs {
namespace {

// An optional "+" and decimal digits; a number past the largest index stays past every list.
std::optional<std::size_t> recent_index(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::size_t digit = static_cast<std::size_t>(c - '0');
    // The test comes before the multiplication, so the value can't wrap around to a small, valid
    // index. Once at the maximum it stays there whatever digits follow.
    value = value > (std::numeric_limits<std::size_t>::max() - digit) / 10
                ? std::numeric_limits<std::size_t>::max()
                : value * 10 + digit;
  }
  return value;
}

void to_focused(DocMenuTarget& t, const std::string& command) {
  if (const auto label = t.focused_document()) t.page_command(*label, command);
}

using Exact = void (*)(DocMenuTarget&);
struct ExactId {
  std::string_view id;
  Exact run;
};

template <const char* Ext>
void new_of(DocMenuTarget& t) {
  t.new_document(Ext);
}
// Named arrays, because a string literal can't be a template argument.
constexpr char kDocx[] = "docx";
constexpr char kXlsx[] = "xlsx";
constexpr char kPptx[] = "pptx";

constexpr std::array<ExactId, 10> kExact = {{
    {"open", [](DocMenuTarget& t) { t.open_file_dialog(t.focused_document()); }},
    {"new_docx", new_of<kDocx>},
    {"new_xlsx", new_of<kXlsx>},
    {"new_pptx", new_of<kPptx>},
    {"new_same",
     [](DocMenuTarget& t) {
       const auto label = t.focused_document();
       const auto ext = label ? t.ext_of(*label) : std::nullopt;
       t.new_document(same_kind_ext(ext.value_or("")));
     }},
    {"assistant", [](DocMenuTarget& t) { to_focused(t, to_page::assistant()); }},
    {"fullscreen", [](DocMenuTarget& t) { t.toggle_fullscreen(); }},
    {"engine_pack", [](DocMenuTarget& t) { t.open_pack_window(); }},
    {"prefer_tabs", [](DocMenuTarget& t) { t.toggle_prefer_tabs(); }},
    {"recent_clear", [](DocMenuTarget& t) { t.clear_recent(); }},
}};

}  // namespace

std::string same_kind_ext(std::string_view ext) {
  const std::string_view family = doc_family_of_ext(ext);
  if (family == "slides") return "pptx";
  if (family == "sheet") return "xlsx";
  return "docx";
}

bool doc_menu_command(std::string_view id, DocMenuTarget& t) {
  if (!id.starts_with(kMenuPrefix)) return false;
  const std::string_view rest = id.substr(std::string_view(kMenuPrefix).size());
  for (const ExactId& e : kExact) {
    if (e.id == rest) {
      e.run(t);
      return true;
    }
  }
  if (rest.starts_with("cloud:")) {
    if (!t.open_offline_copy(std::string(rest.substr(6)))) {
      t.show_message(kNoOfflineCopyTitle, kNoOfflineCopyText);
    }
    return true;
  }
  if (rest.starts_with("recent:")) {
    if (const auto index = recent_index(rest.substr(7))) {
      t.open_recent(*index);
      return true;
    }
  } else if (rest.starts_with("uno:")) {
    // The page expects the full command name: "doc:uno:Undo" arrives here as "uno:Undo" and is
    // sent as ".uno:Undo".
    to_focused(t, to_page::uno(".uno:" + std::string(rest.substr(4))));
    return true;
  }
  // Plain actions such as "save" end here, and so does a "recent:" id whose number doesn't parse.
  // The action name is a view into `id` and is valid only during the call.
  if (const auto label = t.focused_document()) t.doc_action(*label, rest);
  return true;
}

}  // namespace qm::docs
