#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qm::browser {

// One value that is neither an object nor an array.
struct JsonScalar {
  enum class Kind { other, integer, unsigned_integer, string };
  Kind kind = Kind::other;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string* text = nullptr;  // the parser's own string: the reader may take it
};

// What a reader is told while a JSON text is parsed, in the text's order. Readers keep only the
// parts they use, so that memory follows what is kept, not the size of the tree.
class ImportJsonReader {
 public:
  virtual ~ImportJsonReader() = default;
  virtual void key(std::string& name) = 0;  // inside an object, before its value
  virtual void scalar(const JsonScalar& value) = 0;
  virtual void open(bool object) = 0;  // an object or an array begins
  virtual void close() = 0;            // the innermost one ends
};

// A reader that keeps one frame of its own kind per open object or array. The base keeps the
// stack; the reader says what a new frame is (`enter`, given its parent, none at the top), what
// a key and a value do to the innermost frame, and what an ended frame leaves its parent.
template <typename Frame>
class FramedJsonReader : public ImportJsonReader {
 public:
  void key(std::string& name) final { key_in(frames_.back(), name); }
  void scalar(const JsonScalar& value) final {
    if (!frames_.empty()) value_in(frames_.back(), value);
  }
  void open(bool object) final {
    Frame frame = enter(frames_.empty() ? nullptr : &frames_.back(), object);
    frames_.push_back(std::move(frame));
  }
  void close() final {
    Frame done = std::move(frames_.back());
    frames_.pop_back();
    if (!frames_.empty()) leave(std::move(done), frames_.back());
  }

 protected:
  virtual void key_in(Frame& frame, std::string& name) = 0;
  virtual void value_in(Frame& frame, const JsonScalar& value) = 0;
  virtual Frame enter(Frame* parent, bool object) = 0;
  virtual void leave(Frame done, Frame& parent) = 0;

 private:
  std::vector<Frame> frames_;
};

// Parses all of `text` as JSON, handing every event to the reader. False for text that is no
// JSON and for nesting deeper than kMaxImportNesting, where the parse stops at once.
bool parse_import_json(std::string_view text, ImportJsonReader& reader);

}  // namespace qm::browser
