/*
 * Builds and checks a signed text that carries an expiry time and a digest of the cookie header.
 * Both directions sign through the same helper, with a key derived from the offline key rather
 * than that key itself. Checking works from the right: it splits off the signature, verifies it,
 * and only then reads the expiry.
 */
#include "services/sealed/session_marker.h"

#include <charconv>

#include "util/base64.h"
#include "util/encoding.h"

namespace qm::services {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// An optional single sign, then one or more numerals, within the 64-bit range.
std::optional<std::int64_t> parse_until(std::string_view text) {
  std::size_t first_digit = 0;
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);  // from_chars knows no "+"
  } else if (!text.empty() && text.front() == '-') {
    first_digit = 1;
  }
  // Requires a numeral right after the sign. Without this, "+-5" would lose its plus and be read
  // as -5.
  if (text.size() <= first_digit || !is_digit(text[first_digit])) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Refuses numbers beyond 64 bits and trailing characters, as in "12x".
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

util::Sha256Digest sign(const OfflineKey& offline_key, std::string_view signed_text) {
  util::Sha256Digest key = session_marker_key(offline_key);
  return util::hmac_sha256(key, util::as_bytes(signed_text));
}

}  // namespace

util::Sha256Digest session_marker_key(const OfflineKey& offline_key) {
  util::Bytes input(kSessionMarkerLabel.begin(), kSessionMarkerLabel.end());
  input.insert(input.end(), offline_key.begin(), offline_key.end());
  return util::sha256(input);
}

SessionMarker make_session_marker(const OfflineKey& offline_key,
                                  std::optional<std::string_view> cookie_header,
                                  std::int64_t until_ms) {
  // Without a cookie header the text starts with the dot, as in ".5000"; a header that is present
  // but empty still gets a digest.
  std::string text = cookie_header ? util::hex_lower(util::sha256(*cookie_header)) : std::string();
  text += '.';
  text += std::to_string(until_ms);
  util::Sha256Digest mac = sign(offline_key, text);
  text += '.';
  text += util::base64url_encode(mac);
  return text;
}

SessionMarkerCheck verify_session_marker(const OfflineKey& offline_key, std::string_view marker,
                                         std::int64_t now_ms) {
  std::size_t last_dot = marker.rfind('.');
  if (last_dot == std::string_view::npos) return {};
  std::string_view signed_text = marker.substr(0, last_dot);
  auto signature = util::base64url_decode(marker.substr(last_dot + 1));
  if (!signature) return {};
  util::Sha256Digest expected = sign(offline_key, signed_text);
  // Must pass before the expiry is parsed, so that until_ms is only ever reported from text signed
  // under this key.
  if (!util::constant_time_equal(expected, *signature)) return {};
  std::size_t until_dot = signed_text.rfind('.');
  std::string_view until_text =
      until_dot == std::string_view::npos ? signed_text : signed_text.substr(until_dot + 1);
  auto until = parse_until(until_text);
  if (!until) return {};
  // The limit itself counts as expired: with until 5000, a now of 4999 is valid and 5000 is not,
  // yet both report 5000.
  return {now_ms < *until, until};
}

}  // namespace qm::services
