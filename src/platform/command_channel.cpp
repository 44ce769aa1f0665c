#include "platform/command_channel.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "util/text.h"
#include "util/url_origin.h"

namespace qm::platform {

struct Reply::State {
  Deliver deliver;
  std::string unanswered = "no answer";
  std::atomic<bool> done{false};
  ~State() {
    if (!done.exchange(true) && deliver) deliver(false, std::move(unanswered));
  }
  void answer(bool ok, std::string text) {
    if (done.exchange(true)) return;
    if (deliver) deliver(ok, std::move(text));
  }
};

Reply::Reply(Deliver deliver) : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Reply::resolve(std::string json) const {
  if (state_) state_->answer(true, std::move(json));
}

void Reply::reject(std::string error) const {
  if (state_) state_->answer(false, std::move(error));
}

bool Reply::answered() const {
  return !state_ || state_->done.load();
}

void Reply::reject_unanswered_with(std::string error) const {
  if (state_) state_->unanswered = std::move(error);
}

namespace {

class MemoryBodyStream final : public BodyStream {
 public:
  explicit MemoryBodyStream(std::string bytes) : bytes_(std::move(bytes)) {}
  util::Result<std::size_t> read(std::span<char> room) override {
    const std::size_t n = std::min(room.size(), bytes_.size() - at_);
    std::copy_n(bytes_.data() + at_, n, room.data());
    at_ += n;
    return n;
  }
  std::optional<std::uint64_t> declared_length() const override { return bytes_.size(); }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace

std::shared_ptr<BodyStream> memory_body_stream(std::string bytes) {
  return std::make_shared<MemoryBodyStream>(std::move(bytes));
}

util::Result<std::vector<std::uint8_t>> read_body_stream(BodyStream& body, std::size_t max,
                                                         const BodyPieces& pieces) {
  constexpr std::size_t kChunk = 1u << 20;
  std::vector<std::uint8_t> out;
  // Room for all of it at once, so that a large body is never copied while it grows.
  if (auto n = body.declared_length()) {
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*n, max)) + 1);
  }
  for (;;) {
    const std::size_t have = out.size();
    // A chunk at a time, whatever room was reserved: growing the vector zero-fills what it adds,
    // so a read costs its chunk, never the rest of the body again. Within the reserved room (one
    // byte past the declared length shows the end without growing), and one byte past `max`
    // shows a body that is too large.
    const std::size_t room = out.capacity() > have ? out.capacity() - have : kChunk;
    out.resize(have + std::min({room, kChunk, max + 1 - have}));
    auto got = body.read({reinterpret_cast<char*>(out.data()) + have, out.size() - have});
    if (!got) return util::fail(got.error());
    out.resize(have + *got);
    if (out.size() > max) return util::fail("too large");
    if (*got == 0) return out;
    if (pieces) pieces(std::span<const std::uint8_t>(out).subspan(have));
  }
}

}  // namespace qm::platform

namespace qm::platform {

std::optional<std::string> url_origin(std::string_view url) {
  const auto parsed = util::Url::parse(url);
  if (!parsed) return std::nullopt;
  // Both sides of the check come from the web view, which writes them out in full. The parser
  // also reads "https:host", "https:///host" or " https://host" as https://host; such a text is
  // refused rather than repaired, and so is "blob:https://host", which has no "//" of its own.
  const std::size_t n = parsed->scheme().size();
  if (url.size() <= n + 3 || !util::ascii_iequals(url.substr(0, n), parsed->scheme()) ||
      url.substr(n, 3) != "://" || url[n + 3] == '/' || url[n + 3] == '\\') {
    return std::nullopt;
  }
  return util::url_origin(*parsed);
}

bool same_origin(std::string_view a, std::string_view b) {
  auto oa = url_origin(a);
  auto ob = url_origin(b);
  return oa && ob && *oa == *ob;
}

}  // namespace qm::platform

namespace qm::platform {

std::optional<std::string> decode_byte_string(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
      continue;
    }
    // U+F780..U+F7FF is EF 9E 80..EF 9F BF.
    if (end - p < 3 || p[0] != 0xEF || (p[1] != 0x9E && p[1] != 0x9F) || (p[2] & 0xC0) != 0x80)
      return std::nullopt;
    unsigned cp = ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);  // low 12 bits of 0xF7xx
    if (cp < 0x780) return std::nullopt;
    out.push_back(static_cast<char>(cp - 0x700));
    p += 3;
  }
  return out;
}

}  // namespace qm::platform
