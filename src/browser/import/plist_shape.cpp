/*
 * Measures, from the raw bytes, how deep a property list nests and how many values it makes, so an
 * oversized one is refused before anything is built. The leading magic picks between a tag scan
 * for XML and a walk of the object table for binary lists. The scan keeps two running counters and
 * stops at the first excess. The walk first needs a sound trailer, which gives it the table's
 * place and the object count, then follows references with its own stack and stores a depth and
 * size per object.
 */
#include "browser/import/plist_shape.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qm::browser {

namespace {

constexpr std::size_t kTrailer = 32;
constexpr std::string_view kBinaryMagic = "bplist00";

bool xml_within_limits(std::string_view xml, std::size_t max_depth, std::size_t max_nodes) {
  std::size_t depth = 0, nodes = 0;
  // Gives the position just past the end marker, or the text's end when the marker is missing, so
  // the next search for '<' finds nothing and the loop stops.
  auto skip_to = [&xml](std::size_t from, std::string_view end) {
    const std::size_t at = xml.find(end, from);
    return at == std::string_view::npos ? xml.size() : at + end.size();
  };
  for (std::size_t p = xml.find('<'); p != std::string_view::npos; p = xml.find('<', p)) {
    const std::string_view rest = xml.substr(p);
    // Comments and CDATA are jumped over whole, since a "<dict>" inside them is plain text and
    // must not count.
    if (rest.starts_with("<!--")) {
      p = skip_to(p + 4, "-->");
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      p = skip_to(p + 9, "]]>");
      continue;
    }
    const std::size_t end = skip_to(p, ">");
    const std::string_view tag = xml.substr(p, end - p);
    p = end;
    if (tag.starts_with("<?") || tag.starts_with("<!")) continue;
    const bool closing = tag.starts_with("</");
    std::string_view name = tag.substr(closing ? 2 : 1);
    name = name.substr(0, name.find_first_of(" \t\r\n/>"));
    const bool container = name == "dict" || name == "array";
    if (closing) {
      // A closing tag without an opening one leaves the depth at 0; the unsigned counter would
      // otherwise wrap to a huge value.
      if (container && depth > 0) --depth;
      continue;
    }
    // Every opening tag counts, keys and the outer element too:
    // <plist><dict><key>a</key><string>b</string></dict></plist> makes 4.
    if (++nodes > max_nodes) return false;
    // "<dict/>" counts as a value but opens no level, because no closing tag will follow to take
    // it back.
    if (container && !tag.ends_with("/>") && ++depth > max_depth) return false;
  }
  return true;
}

// The caller must have checked that at + size lies within the bytes, and size is at most 8 so
// nothing is shifted out. The bytes 01 2C give 300.
std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < size; ++i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
  return v;
}

// The object table of a binary list, read only as far as the walk needs it.
class BinaryList {
 public:
  explicit BinaryList(std::string_view bytes) : bytes_(bytes) {}

  bool read_trailer(std::size_t max_objects) {
    if (bytes_.size() < kBinaryMagic.size() + kTrailer) return false;
    const std::size_t t = bytes_.size() - kTrailer;
    offset_size_ = static_cast<std::uint8_t>(bytes_[t + 6]);
    ref_size_ = static_cast<std::uint8_t>(bytes_[t + 7]);
    count_ = big_endian(bytes_, t + 8, 8);
    top_ = big_endian(bytes_, t + 16, 8);
    table_ = big_endian(bytes_, t + 24, 8);
    // A width of 0 would divide by zero below and in refs(); more than 8 bytes would not fit the
    // 64-bit result.
    if (offset_size_ < 1 || offset_size_ > 8 || ref_size_ < 1 || ref_size_ > 8) return false;
    if (count_ == 0 || count_ > max_objects || top_ >= count_) return false;
    // Dividing the room avoids an overflow that count_ * offset_size_ could have. With the trailer
    // at 100, the table at 80 and 2-byte offsets, at most 10 objects pass.
    return table_ >= kBinaryMagic.size() && table_ <= t && count_ <= (t - table_) / offset_size_;
  }

  std::uint64_t count() const { return count_; }
  std::uint64_t top() const { return top_; }

  // Whether the object is a container, and the references it holds; false when the object or
  // its references lie outside the objects' area.
  bool refs(std::uint64_t object, bool& container, std::size_t& start, std::uint64_t& n) const {
    // The object must be below count_; read_trailer() has then shown that its table entry lies
    // inside the bytes.
    const std::uint64_t at = big_endian(bytes_, table_ + object * offset_size_, offset_size_);
    if (at < kBinaryMagic.size() || at >= table_) return false;
    const auto marker = static_cast<std::uint8_t>(bytes_[at]);
    const int kind = marker >> 4;
    n = 0;
    start = static_cast<std::size_t>(at) + 1;
    // Arrays, ordered sets, sets and dictionaries.
    container = kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD;
    if (!container) return true;
    n = marker & 0x0F;
    // A low nibble of 15 means the count follows as an integer object. For DF 11 01 2C the width
    // is 2 and n is 300, doubled to 600 references for a dictionary, which start 4 bytes after the
    // marker.
    if (n == 0x0F) {
      if (start >= table_) return false;
      const auto size_marker = static_cast<std::uint8_t>(bytes_[start]);
      if ((size_marker >> 4) != 0x1 || (size_marker & 0x0F) > 3) return false;
      const std::size_t width = std::size_t{1} << (size_marker & 0x0F);
      if (start + 1 + width > table_) return false;
      n = big_endian(bytes_, start + 1, width);
      start += 1 + width;
    }
    if (kind == 0xD) {
      if (n > (std::uint64_t{1} << 62)) return false;
      n *= 2;  // the keys, then the values
    }
    // start is at most table_ on every way here, so the subtraction cannot wrap.
    return n <= (table_ - start) / ref_size_;
  }

  std::uint64_t ref(std::size_t start, std::uint64_t i) const {
    return big_endian(bytes_, start + static_cast<std::size_t>(i) * ref_size_, ref_size_);
  }

 private:
  std::string_view bytes_;
  std::size_t offset_size_ = 0, ref_size_ = 0;
  std::uint64_t count_ = 0, top_ = 0, table_ = 0;
};

// Depth (in containers) and built size of each object, walked from the top without recursion.
bool binary_within_limits(std::string_view bytes, std::size_t max_depth, std::size_t max_nodes) {
  BinaryList list(bytes);
  if (!list.read_trailer(max_nodes)) return false;
  enum : std::uint8_t { unseen, open, done };
  // A finished object keeps its depth and size, so a shared one is walked once but still added at
  // each use.
  std::vector<std::uint8_t> state(list.count(), unseen);
  std::vector<std::uint32_t> depth(list.count(), 0);
  std::vector<std::uint64_t> size(list.count(), 1);
  struct Step {
    std::uint64_t object;
    std::size_t start;
    std::uint64_t n, next;
  };
  std::vector<Step> path;
  // A leaf is done at once; a container is walked from the path.
  auto enter = [&](std::uint64_t object) {
    bool container = false;
    Step step{object, 0, 0, 0};
    if (!list.refs(object, container, step.start, step.n)) return false;
    if (!container) {
      state[object] = done;
      return true;
    }
    // The path holds the open containers, so its length is the depth reached so far.
    if (path.size() >= max_depth) return false;
    state[object] = open;
    depth[object] = 1;
    path.push_back(step);
    return true;
  };
  if (!enter(list.top())) return false;
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next == step.n) {
      state[step.object] = done;
      path.pop_back();
      continue;  // its parent adds it up when it looks at that reference again
    }
    const std::uint64_t child = list.ref(step.start, step.next);
    // An open object is still on the path, so a reference to it leads back to an ancestor.
    if (child >= list.count() || state[child] == open) return false;  // no object, or a cycle
    if (state[child] == unseen) {
      if (!enter(child)) return false;
      // enter() has pushed onto the path, which may move its elements: step must not be used again
      // here. Its next is left as it is, so the same reference is read again once the child is
      // done.
      if (state[child] == open) continue;
    }
    ++step.next;
    const std::uint64_t parent = step.object;
    depth[parent] = std::max(depth[parent], depth[child] + 1);
    // If A holds B twice and B holds two leaves, B has size 3 and depth 1, A size 7 and depth 2.
    size[parent] += size[child];
    // The depth is checked here too, because a finished child met again deeper down is not walked,
    // and the path's length alone would miss its levels.
    if (depth[parent] > max_depth || size[parent] > max_nodes) return false;
  }
  return true;
}

}  // namespace

bool plist_within_limits(std::string_view bytes, std::size_t max_depth, std::size_t max_nodes) {
  if (bytes.starts_with(kBinaryMagic)) return binary_within_limits(bytes, max_depth, max_nodes);
  return xml_within_limits(bytes, max_depth, max_nodes);
}

}  // namespace qm::browser
