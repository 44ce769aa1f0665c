/*
 * Turns the shell's settings into JSON text and back, and moves that text to and from disk.
 * Loading passes the file's bytes to a streaming parser whose callbacks fill a Settings value; a
 * failure at any step yields the defaults. Saving builds the text by hand and replaces the file.
 * Both directions walk the same two parallel tables, so a new setting needs an entry at the same
 * position in each.
 */
#include "shell/settings/shell_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

#include "util/atomic_write.h"

namespace qm::shell {

namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 3> kFieldNames = {"quick_compose_shortcut",
                                                         "quick_expense_shortcut", "doc_tabs"};

// Same order as kFieldNames: the order of the written form and of the array form.
constexpr std::array<bool Settings::*, 3> kFields = {
    &Settings::quick_compose_shortcut, &Settings::quick_expense_shortcut, &Settings::doc_tabs};

// Reads while parsing, so that a repeated member is seen (a parsed object keeps only one).
class SettingsReader final : public nlohmann::json_sax<Json> {
 public:
  Settings settings;

  bool null() override { return scalar(std::nullopt); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t) override { return scalar(std::nullopt); }
  bool number_unsigned(number_unsigned_t) override { return scalar(std::nullopt); }
  bool number_float(number_float_t, const string_t&) override { return scalar(std::nullopt); }
  bool string(string_t&) override { return scalar(std::nullopt); }
  bool binary(binary_t&) override { return scalar(std::nullopt); }
  bool start_object(std::size_t) override { return open(Top::object); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Top::array); }
  bool end_array() override { return close(); }
  // Only names directly inside the top-level object count. An unknown name clears `member_`, so
  // its value is skipped; a known name seen before returns false, which ends the parse.
  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    member_ = std::nullopt;
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
      if (name == kFieldNames[i]) member_ = i;
    }
    if (!member_) return true;
    if (seen_[*member_]) return false;
    seen_[*member_] = true;
    return true;
  }
  // Returning false makes sax_parse report failure instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Top { none, object, array };

  // A value directly inside the top-level object or array.
  bool member_value(std::optional<bool> value) {
    // An empty `value` stands for anything that is not a boolean, nested containers included.
    if (top_ == Top::object) {
      if (!member_) return true;
      if (!value) return false;
      settings.*kFields[*member_] = *value;
      return true;
    }
    // In the array form the position picks the field: "[true, false]" sets the first two and
    // leaves `doc_tabs` at its default, while a fourth element fails here.
    if (next_index_ >= kFieldNames.size() || !value) return false;
    settings.*kFields[next_index_++] = *value;
    return true;
  }
  // A bare value such as "true" at depth 0 is refused. Below depth 1 the value lies inside an
  // unknown member, so it is accepted unread.
  bool scalar(std::optional<bool> value) {
    if (depth_ == 0) return false;
    return depth_ == 1 ? member_value(value) : true;
  }
  // Checks the container as a value of its parent before going deeper: {"doc_tabs": {}} fails,
  // while {"other": {"doc_tabs": 1}} passes because the inner name sits at depth 2.
  bool open(Top kind) {
    if (depth_ == 0) {
      top_ = kind;
    } else if (depth_ == 1 && !member_value(std::nullopt)) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  Top top_ = Top::none;
  int depth_ = 0;
  std::optional<std::size_t> member_;
  std::array<bool, 3> seen_{};
  std::size_t next_index_ = 0;
};

// Closes the descriptor on each way out of read_whole_file. A copy would close it twice, so it
// must stay a single local.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Plain reads: a stream would throw on a folder rather than fail.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      // A signal interrupted the read before any data came; the same read is tried again.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::filesystem::path> app_settings_path(
    const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return std::nullopt;
  return *data_dir / kSettingsFileName;
}

std::optional<Settings> parse_settings(std::string_view text) {
  // The JSON library would skip a byte order mark; the format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  SettingsReader reader;
  // The reader may already hold some fields when the parse fails, so its settings are handed out
  // only after success.
  if (!Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true)) {
    return std::nullopt;
  }
  return reader.settings;
}

std::string serialize_settings(const Settings& settings) {
  std::string out = "{\n";
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    out += "  \"";
    out += kFieldNames[i];
    out += "\": ";
    out += settings.*kFields[i] ? "true" : "false";
    out += i + 1 < kFieldNames.size() ? ",\n" : "\n";
  }
  out += "}";
  return out;
}

Settings load_app_settings(const std::optional<std::filesystem::path>& path) {
  if (!path) return {};
  auto text = read_whole_file(*path);
  if (!text) return {};
  return parse_settings(*text).value_or(Settings{});
}

void save_app_settings(const std::optional<std::filesystem::path>& path, const Settings& settings) {
  if (!path) return;
  // A folder that cannot be created is not reported here; the write below is still tried.
  std::error_code ignored;
  std::filesystem::create_directories(path->parent_path(), ignored);
  // Through a temporary and a rename: a write cut short must leave the old settings, never an
  // empty file.
  (void)util::atomic_write(*path, serialize_settings(settings));
}

}  // namespace qm::shell
