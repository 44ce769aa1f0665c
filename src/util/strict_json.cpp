/*
 * Turns the SAX events of nlohmann::json into a tree, so that input can be refused in the middle
 * of a parse. A handler returns true to go on or false to stop, and sax_parse passes that false to
 * the caller. Scalars go through put, containers through open and close, and both are placed by
 * way of a stack of the containers still open. The two overloads share this code and differ only
 * in the tree type, which decides the member order.
 */
#include "util/strict_json.h"

#include <nlohmann/json.hpp>
#include <vector>

namespace qm::util {

namespace {

// Builds the value while parsing, so that a repeated member is seen before the tree hides it.
template <typename Json>
class StrictBuilder final : public nlohmann::json_sax<Json> {
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

 public:
  explicit StrictBuilder(Json& root) : root_(root) {}

  bool null() override { return put(Json(nullptr)); }
  bool boolean(bool v) override { return put(Json(v)); }
  bool number_integer(number_integer_t v) override { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
  bool string(string_t& v) override { return put(Json(std::move(v))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    Json& object = *stack_.back();
    // For {"a":1,"a":2} the second "a" is found already in the object, and the parse ends before
    // its value is read.
    if (object.contains(name)) return false;
    key_ = std::move(name);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Places a value where the parser is: the root, the end of an array or the member just named.
  Json* place(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    // key_ is used as soon as the member's value starts, so a nested object may then overwrite it
    // with its own names.
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  bool open(Json container) {
    // The stack size is the number of open containers: the 1024th still opens, the 1025th is
    // refused.
    if (stack_.size() >= kMaxJsonDepth) return false;
    stack_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Json& root_;
  // The pointers stay valid because only the innermost container grows; a parent array gets its
  // next element after the child has been popped.
  std::vector<Json*> stack_;
  std::string key_;
};

template <typename Json>
bool parse_strict(std::string_view text, Json& out) {
  // The library would skip a byte order mark; the files have none.
  if (text.starts_with("\xEF\xBB\xBF")) return false;
  StrictBuilder<Json> builder(out);
  return Json::sax_parse(text, &builder, Json::input_format_t::json, /*strict=*/true);
}

}  // namespace

bool parse_strict_json(std::string_view text, nlohmann::json& out) {
  return parse_strict(text, out);
}

bool parse_strict_json(std::string_view text, nlohmann::ordered_json& out) {
  return parse_strict(text, out);
}

}  // namespace qm::util
