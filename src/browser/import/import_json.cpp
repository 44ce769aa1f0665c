/*
 * Turns the events of nlohmann's SAX parser into calls on an ImportJsonReader, without building a
 * tree. Plain values all take one path to the reader, while objects and arrays share an open and
 * close pair that tracks the depth. A handler that returns false ends the parse, and the reader
 * keeps whatever it was told until then.
 */
#include "browser/import/import_json.h"

#include <nlohmann/json.hpp>

#include "browser/import/import_common.h"

namespace qm::browser {

namespace {

using Json = nlohmann::json;

// The parser's events for a reader, with the nesting counted.
class Sax {
 public:
  explicit Sax(ImportJsonReader& reader) : reader_(reader) {}

  bool null() { return scalar({}); }
  bool boolean(bool) { return scalar({}); }
  bool number_integer(Json::number_integer_t value) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::integer;
    s.integer = value;
    return scalar(s);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::unsigned_integer;
    s.unsigned_integer = value;
    return scalar(s);
  }
  bool number_float(Json::number_float_t, const Json::string_t&) { return scalar({}); }
  bool string(Json::string_t& value) {
    JsonScalar s;
    s.kind = JsonScalar::Kind::string;
    // Lent by pointer, so the reader can move the text out during the call instead of copying it.
    s.text = &value;
    return scalar(s);
  }
  bool binary(Json::binary_t&) { return scalar({}); }
  bool start_object(std::size_t) { return open(true); }
  bool key(Json::string_t& name) {
    reader_.key(name);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool scalar(const JsonScalar& value) {
    reader_.scalar(value);
    return true;
  }
  bool open(bool object) {
    // Counted before the reader hears of the level: the 1025th open level ends the parse without
    // an open call.
    if (++depth_ > kMaxImportNesting) return false;
    reader_.open(object);
    return true;
  }
  bool close() {
    --depth_;
    reader_.close();
    return true;
  }

  ImportJsonReader& reader_;
  std::size_t depth_ = 0;
};

}  // namespace

bool parse_import_json(std::string_view text, ImportJsonReader& reader) {
  Sax sax(reader);
  return Json::sax_parse(text.begin(), text.end(), &sax);
}

}  // namespace qm::browser
