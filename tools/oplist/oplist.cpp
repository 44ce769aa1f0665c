// Build-time check of the operation lists the page tests read, against the native tables.
//
//   oplist check docs FILE      FILE is the document page's list: the actions `doc_command`
//                               takes and the ops the native side sends, with their members
//   oplist check browser FILE   FILE is the browser pages' list: the chrome ops and the internal
//                               pages' ops with the pages that may call them; its notes on
//                               ops no script sends ("unsent") are kept as written
//   oplist write docs|browser FILE   writes FILE as the tables give it
//
// A check that differs exits 1 and names the first line that differs.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "browser/commands/chrome_op_table.h"
#include "browser/pageops/page_op_table.h"
#include "docs/commands/document_commands.h"
#include "docs/page/page_commands.h"
#include "util/json_text.h"

namespace {

using Names = std::vector<std::string>;

std::string json_string(std::string_view s) {
  return qm::util::json_text(nlohmann::json(std::string(s)));
}

std::string inline_list(const Names& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", " : "") + json_string(names[i]);
  return out + "]";
}

// `"key": value` lines at `indent`, in key order, joined with commas.
std::string members(const std::map<std::string, std::string>& values, const std::string& indent) {
  std::string out;
  for (auto it = values.begin(); it != values.end(); ++it) {
    out += indent + json_string(it->first) + ": " + it->second;
    out += std::next(it) == values.end() ? "\n" : ",\n";
  }
  return out;
}

std::string object(const std::map<std::string, std::string>& values, const std::string& indent) {
  if (values.empty()) return "{}";
  return "{\n" + members(values, indent + "  ") + indent + "}";
}

Names sorted(Names names) {
  std::sort(names.begin(), names.end());
  return names;
}

std::string docs_list() {
  Names actions;
  for (std::string_view a : qm::docs::doc_command_actions()) actions.emplace_back(a);
  std::map<std::string, std::string> ops;
  for (const auto& row : qm::docs::to_page::page_op_rows()) {
    Names given;
    for (std::string_view m : row.members) {
      if (!m.empty()) given.emplace_back(m);
    }
    ops[std::string(row.name)] = inline_list(given);
  }
  return "{\n  \"actions\": " + inline_list(sorted(actions)) +
         ",\n  \"ops\": " + object(ops, "  ") + "\n}\n";
}

std::string browser_list(const nlohmann::ordered_json& written) {
  Names chrome;
  for (const auto& row : qm::browser::chrome_op_rows()) chrome.emplace_back(row.name);
  std::string out = "{\n  \"chrome\": [\n";
  chrome = sorted(chrome);
  for (std::size_t i = 0; i < chrome.size(); ++i) {
    out += "    " + json_string(chrome[i]) + (i + 1 < chrome.size() ? ",\n" : "\n");
  }
  out += "  ],\n";
  std::map<std::string, std::string> page;
  for (const auto& row : qm::browser::page_op_rows()) {
    Names pages;
    for (std::string_view p : row.pages) {
      if (!p.empty()) pages.emplace_back(p);
    }
    page[std::string(row.name)] = inline_list(pages);
  }
  out += "  \"page\": " + object(page, "  ") + ",\n";
  std::map<std::string, std::string> unsent;
  for (const char* kind : {"chrome", "page"}) {
    std::map<std::string, std::string> notes;
    const auto& given = written.contains("unsent") && written["unsent"].contains(kind)
                            ? written["unsent"][kind]
                            : nlohmann::ordered_json::object();
    for (const auto& [op, why] : given.items()) notes[op] = qm::util::json_text(why);
    unsent[kind] = object(notes, "    ");
  }
  return out + "  \"unsent\": " + object(unsent, "  ") + "\n}\n";
}

bool read(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

std::string first_difference(const std::string& want, const std::string& have) {
  std::istringstream a(want), b(have);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) return "the line ends differ";
    if (!more_a || !more_b || la != lb) {
      return "line " + std::to_string(line) + " is " + (more_b ? "'" + lb + "'" : "missing") +
             ", the tables give " + (more_a ? "'" + la + "'" : "nothing");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() != 3 || (args[0] != "check" && args[0] != "write") ||
      (args[1] != "docs" && args[1] != "browser")) {
    std::cerr << "usage: oplist check|write docs|browser FILE\n";
    return 2;
  }
  const std::string& path = args[2];
  std::string have;
  const bool exists = read(path, have);
  std::string want;
  if (args[1] == "docs") {
    want = docs_list();
  } else {
    const auto written = nlohmann::ordered_json::parse(have, nullptr, false);
    if (exists && written.is_discarded()) {
      std::cerr << path << ": no JSON\n";
      return 1;
    }
    want = browser_list(written.is_discarded() ? nlohmann::ordered_json::object() : written);
  }
  if (args[0] == "write") {
    if (want == have) return 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << want;
    return out.flush() ? 0 : 1;
  }
  if (want == have) return 0;
  std::cerr << path << " differs from the op tables (" << first_difference(want, have)
            << "); write it with the build target write_op_lists\n";
  return 1;
}
