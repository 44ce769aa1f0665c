// Build-time generator of the embedded file tables.
//
//   assetgen assets OUT.cpp FUNCTION DIST_DIR [--define NAME=VALUE]... FILE...
//                                              the front-end files as `AssetTable FUNCTION()`:
//                                              brotli streams, script hashes, style nonce
//                                              placeholders, perfect-hash maps. Each define
//                                              replaces every "__NAME__" in the files before
//                                              anything is hashed
//   assetgen blob OUT.cpp SYMBOL FILE          one file as a plain byte array
//
// Fails (exit 1, reason on standard error) on anything that would make a served page wrong: a
// placeholder token already in a file, a style attribute (ignored under a nonced policy), an
// unterminated script or style element.
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "services/app_pages/csp_tokens.h"

namespace {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_if_changed(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      if (s.str() == text) return;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw Failure("cannot write " + path);
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string sha256_source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

std::string brotli(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 64;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw Failure("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Position of the next tag `<name` (followed by white space, ">" or "/"), case-insensitive.
std::size_t find_tag(const std::string& low, std::string_view name, std::size_t from) {
  const std::string open = "<" + std::string(name);
  for (std::size_t p = low.find(open, from); p != std::string::npos; p = low.find(open, p + 1)) {
    const std::size_t after = p + open.size();
    if (after >= low.size()) return std::string::npos;
    const char c = low[after];
    if (c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\n' || c == '\r') return p;
  }
  return std::string::npos;
}

struct Page {
  std::string text;                 // with the style placeholders written in
  std::vector<std::string> hashes;  // of the inline scripts, in page order
};

Page process_html(const std::string& path, std::string html) {
  std::string low = lower(html);
  for (std::size_t p = low.find("style"); p != std::string::npos; p = low.find("style", p + 1)) {
    if (p == 0 || !std::isspace(static_cast<unsigned char>(low[p - 1]))) continue;
    std::size_t q = p + 5;
    while (q < low.size() && std::isspace(static_cast<unsigned char>(low[q]))) ++q;
    if (q < low.size() && low[q] == '=') {
      throw Failure(path +
                    ": style attributes are ignored under the page policy; use a style sheet");
    }
  }
  Page page;
  // Inline scripts: the exact text between the opening and the closing tag.
  for (std::size_t p = find_tag(low, "script", 0); p != std::string::npos;) {
    const std::size_t open_end = low.find('>', p);
    if (open_end == std::string::npos) throw Failure(path + ": unterminated script tag");
    const std::size_t close = low.find("</script", open_end);
    if (close == std::string::npos) throw Failure(path + ": script element without end tag");
    const std::string attrs = low.substr(p, open_end - p);
    const bool external = attrs.find(" src") != std::string::npos ||
                          attrs.find("\tsrc") != std::string::npos ||
                          attrs.find("\nsrc") != std::string::npos;
    if (!external)
      page.hashes.push_back(sha256_source(html.substr(open_end + 1, close - open_end - 1)));
    p = find_tag(low, "script", close);
  }
  // Style elements get the nonce placeholder as their first attribute.
  std::string out;
  std::size_t done = 0;
  for (std::size_t p = find_tag(low, "style", 0); p != std::string::npos;
       p = find_tag(low, "style", p + 1)) {
    const std::size_t open_end = low.find('>', p);
    if (open_end == std::string::npos) throw Failure(path + ": unterminated style tag");
    if (low.substr(p, open_end - p).find("nonce") != std::string::npos) {
      throw Failure(path + ": style elements get their nonce at build time; remove it");
    }
    out.append(html, done, p + 6 - done);
    out += " nonce=\"";
    out += qm::services::kStyleNoncePlaceholder;
    out += "\"";
    done = p + 6;
  }
  out.append(html, done, std::string::npos);
  page.text = std::move(out);
  return page;
}

std::string byte_array(const std::string& name, const std::string& bytes) {
  std::string s = "const std::uint8_t " + name + "[] = {";
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) s += "\n    ";
    std::snprintf(buf, sizeof buf, "0x%02x,", static_cast<unsigned char>(bytes[i]));
    s += buf;
  }
  if (bytes.empty()) s += "0";
  s += "\n};\n";
  return s;
}

std::string quoted(std::string_view text) {
  std::string s = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') s += '\\';
    s += c;
  }
  return s + "\"";
}

struct Index {
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
};

Index build_index(const std::vector<std::string>& keys) {
  std::size_t n = 1;
  while (n < keys.size() * 2) n <<= 1;
  Index index;
  for (std::uint64_t seed = 0; seed < 1000000; ++seed) {
    std::vector<std::int32_t> slots(keys.empty() ? 0 : n, -1);
    bool ok = true;
    for (std::size_t i = 0; i < keys.size() && ok; ++i) {
      std::int32_t& s = slots[qm::config::asset_path_hash(seed, keys[i]) & (n - 1)];
      if (s >= 0) ok = false;
      s = static_cast<std::int32_t>(i);
    }
    if (ok) return {seed, slots};
  }
  throw Failure("no perfect hash found");
}

std::string index_code(const std::string& name, const Index& index) {
  if (index.slots.empty()) return "";
  std::string s = "const std::int32_t " + name + "[] = {";
  for (std::int32_t v : index.slots) s += std::to_string(v) + ",";
  return s + "};\n";
}

std::string index_ref(const std::string& name, const Index& index) {
  if (index.slots.empty()) return "{0, {}}";
  return "{" + std::to_string(index.seed) + "ULL, " + name + "}";
}

using Defines = std::vector<std::pair<std::string, std::string>>;

void apply_defines(std::string& content, const Defines& defines) {
  for (const auto& [name, value] : defines) {
    const std::string token = "__" + name + "__";
    for (std::size_t p = content.find(token); p != std::string::npos;
         p = content.find(token, p + value.size())) {
      content.replace(p, token.size(), value);
    }
  }
}

int make_assets(const std::string& out_path, const std::string& function, const std::string& root,
                const std::vector<std::string>& rels, const Defines& defines) {
  std::vector<std::string> paths, stored, script_hashes;
  std::vector<std::size_t> sizes;
  std::vector<std::string> page_paths;
  std::vector<std::vector<std::string>> page_lists;
  for (const std::string& rel : rels) {
    std::string content = read_file(root + "/" + rel);
    apply_defines(content, defines);
    for (std::string_view token : {std::string_view(qm::services::kStyleNoncePlaceholder),
                                   std::string_view(qm::services::kScriptNoncePlaceholder)}) {
      if (content.find(token) != std::string::npos) throw Failure(rel + ": holds a nonce token");
    }
    const std::string path = "/" + rel;
    if (ends_with(rel, ".html")) {
      Page page = process_html(rel, content);
      content = std::move(page.text);
      page_paths.push_back(path);
      page_lists.push_back(std::move(page.hashes));
    } else if (ends_with(rel, ".js")) {
      script_hashes.push_back(sha256_source(content));
    }
    paths.push_back(path);
    sizes.push_back(content.size());
    stored.push_back(brotli(content));
  }
  std::sort(script_hashes.begin(), script_hashes.end());

  std::string code =
      "// Generated by tools/assetgen from dist/; do not edit.\n"
      "#include <cstdint>\n\n#include \"config/asset_table.h\"\n\n"
      "namespace qm::config {\nnamespace {\n\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    code += byte_array("kStored" + std::to_string(i), stored[i]);
  }
  code += "\nconst AssetEntry kFiles[] = {\n";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    code += "    {" + quoted(paths[i]) + ", kStored" + std::to_string(i) + ", " +
            std::to_string(sizes[i]) + "},\n";
  }
  if (paths.empty()) code += "    {\"\", {}, 0},\n";
  code += "};\n\nconst CspHash kScriptHashes[] = {\n";
  for (const std::string& h : script_hashes) {
    code += "    {CspHash::Kind::script, " + quoted(h) + "},\n";
  }
  if (script_hashes.empty()) code += "    {CspHash::Kind::script, \"\"},\n";
  code += "};\n\n";
  for (std::size_t i = 0; i < page_paths.size(); ++i) {
    if (page_lists[i].empty()) continue;
    code += "const CspHash kPage" + std::to_string(i) + "[] = {\n";
    for (const std::string& h : page_lists[i]) {
      code += "    {CspHash::Kind::script, " + quoted(h) + "},\n";
    }
    code += "};\n";
  }
  code += "\nconst PageHashEntry kPages[] = {\n";
  for (std::size_t i = 0; i < page_paths.size(); ++i) {
    const std::string list = "kPage" + std::to_string(i);
    code += "    {" + quoted(page_paths[i]) + ", " +
            (page_lists[i].empty() ? "std::span<const CspHash>()"
                                   : "std::span<const CspHash>(" + list + ")") +
            "},\n";
  }
  if (page_paths.empty()) code += "    {\"\", {}},\n";
  code += "};\n\n";
  const Index file_index = build_index(paths);
  const Index page_index = build_index(page_paths);
  code += index_code("kFileSlots", file_index) + index_code("kPageSlots", page_index);
  code += "\nconst AssetTableData kData{\n    std::span<const AssetEntry>(kFiles, " +
          std::to_string(paths.size()) + "),\n    " + index_ref("kFileSlots", file_index) +
          ",\n    std::span<const CspHash>(kScriptHashes, " + std::to_string(script_hashes.size()) +
          "),\n    std::span<const PageHashEntry>(kPages, " + std::to_string(page_paths.size()) +
          "),\n    " + index_ref("kPageSlots", page_index) + "};\n\n";
  code += "}  // namespace\n\nAssetTable " + function +
          "() { return AssetTable(kData); }\n\n"
          "}  // namespace qm::config\n";
  write_if_changed(out_path, code);
  return 0;
}

int make_blob(const std::string& out_path, const std::string& symbol, const std::string& file) {
  const std::string bytes = read_file(file);
  std::string code =
      "// Generated by tools/assetgen; do not edit.\n#include <cstddef>\n#include <cstdint>\n\n"
      "namespace qm::config::embedded {\n\nextern const std::uint8_t " +
      symbol +
      "[];\n"
      "extern const std::size_t " +
      symbol + "Size;\n" + byte_array(symbol, bytes) + "const std::size_t " + symbol +
      "Size = " + std::to_string(bytes.size()) + ";\n\n}  // namespace qm::config::embedded\n";
  write_if_changed(out_path, code);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 4 && args[0] == "assets") {
      Defines defines;
      std::vector<std::string> files;
      for (std::size_t i = 4; i < args.size(); ++i) {
        if (args[i] == "--define" && i + 1 < args.size()) {
          const std::size_t eq = args[++i].find('=');
          if (eq == std::string::npos || eq == 0) throw Failure("--define wants NAME=VALUE");
          defines.emplace_back(args[i].substr(0, eq), args[i].substr(eq + 1));
        } else {
          files.push_back(args[i]);
        }
      }
      return make_assets(args[1], args[2], args[3], files, defines);
    }
    if (args.size() == 4 && args[0] == "blob") return make_blob(args[1], args[2], args[3]);
    std::cerr << "usage: assetgen assets OUT FUNCTION DIST [--define NAME=VALUE]... FILE... | "
                 "assetgen blob OUT "
                 "SYMBOL FILE\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "assetgen: " << e.what() << "\n";
    return 1;
  }
}
