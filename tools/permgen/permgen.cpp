// Build-time generator of the command permission table.
//
//   permgen OUT.cpp SERVICE_ORIGIN CAPABILITY.json...
//
// Reads one capability a file, resolves the rules (capabilities in byte order of their identifiers;
// per permission, a local rule first, then one per remote URL pattern, each carrying the
// capability's label lists; nothing merged) and writes them as C++ tables. "{service_origin}" in a
// URL pattern stands for the build's service origin. Fails on unknown members, wrong types, a
// duplicate identifier, a file not named after its identifier, or a permission that is not an
// "allow-" permission of a snake_case command.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows, webviews, remote_urls, permissions;
  bool local = false;
};

struct Rule {
  bool local;
  std::string url;
  std::vector<std::string> windows, webviews;
};

std::vector<std::string> strings(const json& obj, const char* key, const std::string& file) {
  std::vector<std::string> out;
  if (!obj.contains(key)) return out;
  const json& v = obj.at(key);
  if (!v.is_array()) throw Failure(file + ": \"" + key + "\" must be an array of strings");
  for (const json& e : v) {
    if (!e.is_string() || e.get<std::string>().empty()) {
      throw Failure(file + ": \"" + key + "\" must hold non-empty strings");
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

Capability read_capability(const std::string& file, const std::string& origin) {
  std::ifstream in(file);
  if (!in) throw Failure("cannot read " + file);
  json doc;
  try {
    doc = json::parse(in);
  } catch (const json::exception& e) {
    throw Failure(file + ": " + e.what());
  }
  if (!doc.is_object()) throw Failure(file + ": not an object");
  static const std::set<std::string> known = {"identifier", "description", "windows",    "webviews",
                                              "local",      "remote_urls", "permissions"};
  for (const auto& [key, value] : doc.items()) {
    if (!known.count(key)) throw Failure(file + ": unknown member \"" + key + "\"");
  }
  Capability cap;
  if (!doc.contains("identifier") || !doc["identifier"].is_string()) {
    throw Failure(file + ": \"identifier\" missing");
  }
  cap.identifier = doc["identifier"].get<std::string>();
  if (std::filesystem::path(file).stem().string() != cap.identifier) {
    throw Failure(file + ": file name differs from the identifier");
  }
  if (!doc.contains("local") || !doc["local"].is_boolean()) {
    throw Failure(file + ": \"local\" must be true or false");
  }
  cap.local = doc["local"].get<bool>();
  cap.windows = strings(doc, "windows", file);
  cap.webviews = strings(doc, "webviews", file);
  cap.permissions = strings(doc, "permissions", file);
  for (std::string url : strings(doc, "remote_urls", file)) {
    const std::string token = "{service_origin}";
    if (const auto p = url.find(token); p != std::string::npos)
      url.replace(p, token.size(), origin);
    cap.remote_urls.push_back(url);
  }
  if (cap.windows.empty() && cap.webviews.empty()) throw Failure(file + ": grants to no label");
  return cap;
}

std::string command_of(const std::string& permission, const std::string& file) {
  const std::string prefix = "allow-";
  if (permission.rfind(prefix, 0) != 0) {
    throw Failure(file +
                  ": only allow- permissions of the app's commands are granted: " + permission);
  }
  std::string cmd = permission.substr(prefix.size());
  if (cmd.empty()) throw Failure(file + ": empty permission name");
  for (char& c : cmd) {
    if (c == '-') {
      c = '_';
    } else if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
      throw Failure(file + ": bad permission name " + permission);
    }
  }
  return cmd;
}

std::string quoted(const std::string& text) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

std::string list(const std::vector<std::string>& items) {
  std::string s = "{";
  for (std::size_t i = 0; i < items.size(); ++i) s += (i ? ", " : "") + quoted(items[i]);
  return s + "}";
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 3) {
      std::cerr << "usage: permgen OUT.cpp SERVICE_ORIGIN CAPABILITY.json...\n";
      return 2;
    }
    const std::string out_path = argv[1], origin = argv[2];
    std::vector<Capability> caps;
    for (int i = 3; i < argc; ++i) caps.push_back(read_capability(argv[i], origin));
    std::sort(caps.begin(), caps.end(),
              [](const Capability& a, const Capability& b) { return a.identifier < b.identifier; });
    for (std::size_t i = 1; i < caps.size(); ++i) {
      if (caps[i].identifier == caps[i - 1].identifier) {
        throw Failure("duplicate capability " + caps[i].identifier);
      }
    }
    std::map<std::string, std::vector<Rule>> table;
    for (const Capability& cap : caps) {
      for (const std::string& perm : cap.permissions) {
        std::vector<Rule>& rules = table[command_of(perm, cap.identifier)];
        if (cap.local) rules.push_back({true, "", cap.windows, cap.webviews});
        for (const std::string& url : cap.remote_urls) {
          rules.push_back({false, url, cap.windows, cap.webviews});
        }
      }
    }

    std::ostringstream code;
    code << "// Generated by tools/permgen from capabilities/; do not edit.\n"
            "#include \"config/permissions.h\"\n\nnamespace qm::config {\n\n"
            "const std::vector<Capability>& builtin_capabilities() {\n"
            "  static const std::vector<Capability> caps = {\n";
    for (const Capability& c : caps) {
      code << "      {" << quoted(c.identifier) << ", " << list(c.windows) << ", "
           << list(c.webviews) << ", " << (c.local ? "true" : "false") << ", "
           << list(c.remote_urls) << ", " << list(c.permissions) << "},\n";
    }
    code << "  };\n  return caps;\n}\n\n"
            "const AccessTable& builtin_access_table() {\n"
            "  static const AccessTable table = [] {\n    AccessTable t;\n";
    for (const auto& [cmd, rules] : table) {
      code << "    t.emplace(" << quoted(cmd) << ", std::vector<AccessRule>{\n";
      for (const Rule& r : rules) {
        code << "        AccessRule::" << (r.local ? "local(" : "remote(" + quoted(r.url) + ", ")
             << list(r.windows) << ", " << list(r.webviews) << "),\n";
      }
      code << "    });\n";
    }
    code << "    return t;\n  }();\n  return table;\n}\n\n}  // namespace qm::config\n";

    const std::string text = code.str();
    std::ifstream old(out_path, std::ios::binary);
    std::ostringstream prev;
    if (old) prev << old.rdbuf();
    if (!old || prev.str() != text) {
      std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out.flush()) throw Failure("cannot write " + out_path);
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "permgen: " << e.what() << "\n";
    return 1;
  }
}
