/*
 * Brings pack files to disk and checks them against the manifest. The download looks only at
 * length: a shorter file is resumed, and one of full length counts as done without its content
 * being read. The verify step therefore has to follow; it hashes each file and deletes a bad one,
 * so that the next run fetches that file from the start instead of accepting it again.
 */
#include "engine/pack/pack_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "engine/pack/pack_fetch.h"
#include "util/crypto.h"
#include "util/encoding.h"

namespace qm::engine {

namespace fs = std::filesystem;

std::string integrity_message(const std::string& name) {
  return name + " failed its integrity check and was removed. Try again.";
}

util::Status download_pack_file(util::HttpClient& client, const std::string& url,
                                const fs::path& staging, const PackFile& file, TransferWatch& watch,
                                std::chrono::milliseconds every,
                                const std::function<void(std::uint64_t)>& progress) {
  const fs::path path = staging / file.name;
  std::error_code ec;
  // A link planted in the staging folder is removed, never followed: its target is not ours.
  if (const auto kind = fs::symlink_status(path, ec).type();
      !ec && kind != fs::file_type::regular && kind != fs::file_type::not_found)
    fs::remove(path, ec);
  // Stays 0 when there is no file yet, because file_size then sets `ec`.
  std::uint64_t have = 0;
  if (const auto size = fs::file_size(path, ec); !ec) have = size;
  // A file longer than listed cannot be the beginning of the right one, so it is fetched anew.
  if (have > file.size) {
    fs::remove(path, ec);
    have = 0;
  }
  if (have == file.size) return {};
  util::HttpRequest request{"GET", url};
  // With 40 of 100 bytes on disk this asks for "bytes=40-", the rest of the file.
  if (have > 0) request.headers.push_back({"Range", "bytes=" + std::to_string(have) + "-"});
  std::uint64_t base = 0;  // what stays of the file under this answer
  auto last = std::chrono::steady_clock::now();
  util::HttpStreamHandlers w;
  w.on_head = [&](const util::HttpResponseHead& head) {
    // Only a 206 continues the file; any other answer starts from its first byte. With 40 bytes on
    // disk and 10 received, progress is 50 after a 206 and 10 after a 200.
    base = head.status == 206 ? have : 0;
    last = std::chrono::steady_clock::now();
    return true;
  };
  std::uint64_t seen = 0;
  w.on_progress = [&](std::uint64_t received, std::optional<std::uint64_t>) {
    // Only a changed count restarts the stall clock; a repeated one must not hide a silent server.
    if (received != seen) watch.saw_bytes();
    seen = received;
    // `base` is 0 or `have`, which is below the file size here, so the subtraction cannot wrap.
    // For size 100 and base 40, 60 received bytes pass and 61 stop the transfer.
    if (received > file.size - base) {
      watch.stop_too_long();
      return false;
    }
    if (const auto now = std::chrono::steady_clock::now(); now - last > every) {
      progress(base + received);
      last = now;
    }
    return true;
  };
  w.on_request = [&] { watch.saw_bytes(); };
  w.on_wait = [&] { return watch.keep_going(); };
  auto head = util::download_to_file(client, request, path, w);
  // The watch is asked before the client's result, so that a deliberate stop gets its own message.
  // Only an overlong file is removed; a cancel or stall deletes nothing here, which lets a later
  // call resume.
  switch (watch.stop()) {
    case TransferWatch::Stop::cancelled:
      return util::fail(kCancelled);
    case TransferWatch::Stop::too_long:
      fs::remove(path, ec);
      return util::fail(integrity_message(file.name));
    case TransferWatch::Stop::stalled:
      return util::fail(kInterrupted);
    case TransferWatch::Stop::none:
      break;
  }
  if (!head) {
    // A failure of the local file keeps its own text, since it is not an interrupted connection.
    if (head.error().kind == util::HttpError::Kind::file) return util::fail(head.error().message);
    return util::fail(kInterrupted);
  }
  if (head->status < 200 || head->status > 299)
    return util::fail("Download failed (HTTP " + std::to_string(head->status) + ").");
  return {};
}

util::Status verify_pack_files(const fs::path& staging, const std::vector<PackFile>& files) {
  std::vector<std::uint8_t> block(1024 * 1024);
  for (const PackFile& f : files) {
    const fs::path path = staging / f.name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return util::fail(std::system_category().message(errno));
    util::Sha256 digest;
    std::uint64_t count = 0;
    int read_error = 0;
    for (;;) {
      const ssize_t n = ::read(fd, block.data(), block.size());
      // A signal can interrupt the read before any data came; that is no error, so it is tried
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read_error = errno;
      if (n <= 0) break;
      digest.update({block.data(), static_cast<std::size_t>(n)});
      count += static_cast<std::uint64_t>(n);
    }
    // The files reach the device before the manifest that makes them count as a pack.
    if (!read_error && ::fsync(fd) != 0) read_error = errno;
    ::close(fd);
    if (read_error) return util::fail(std::system_category().message(read_error));
    // The digest is compared as lower-case hex, so a manifest entry written with capitals does not
    // match.
    if (count != f.size || util::hex_lower(digest.finish()) != f.sha256) {
      std::error_code ec;
      fs::remove(path, ec);
      return util::fail(integrity_message(f.name));
    }
  }
  return {};
}

}  // namespace qm::engine
