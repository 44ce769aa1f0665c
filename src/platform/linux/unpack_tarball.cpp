/*
 * Reads a compressed tar archive held in memory, either to add up the sizes in its headers or to
 * write its entries below an existing folder. Each entry's folders are opened one by one from the
 * root descriptor, so that a link unpacked earlier cannot redirect a later entry. Links are tested
 * by their text when made and by the kernel after the last entry, since a link may come before its
 * target. The unpacking steps return an error text, empty on success, and a failed unpack leaves
 * what it has written for the caller to remove.
 */
#include "platform/linux/unpack_tarball.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/linux/fd.h"

namespace qm::platform::native {
namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// libarchive leaves the error text unset for some failures.
std::string archive_failure(archive* a) {
  const char* text = archive_error_string(a);
  return std::string("cannot read the archive: ") + (text != nullptr ? text : "it is damaged");
}

std::string errno_text(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The entry's name as folder components, without "." parts; none when it would leave the folder.
std::optional<std::vector<std::string>> components(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty parts are dropped: "./bin//app/" gives bin and app, while "./" gives an empty list,
  // which is not a refusal.
  while (start <= name.size()) {
    std::size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    std::string_view part = name.substr(start, slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = slash + 1;
  }
  return parts;
}

// A first, textual test of a link target against the link's own place. Links met on the way can
// still lead elsewhere; links_resolve_inside() asks the kernel once everything is unpacked.
bool link_stays_inside(const std::vector<std::string>& link_parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // link_parts must not be empty, or the subtraction wraps round. For the link lib/x/a the depth
  // starts at 2: "../../b" takes it to 1, 0 and 1 and passes, while "../../../b" meets ".." at 0
  // and is refused.
  std::size_t depth = link_parts.size() - 1;  // the folder that holds the link
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t slash = target.find('/', start);
    if (slash == std::string_view::npos) slash = target.size();
    std::string_view part = target.substr(start, slash - start);
    if (part == "..") {
      if (depth == 0) return false;
      --depth;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = slash + 1;
  }
  return true;
}

// Opens (creating when missing) each folder of `parts` below `root`, never following a link.
Fd open_folders(int root, const std::vector<std::string>& parts, std::size_t count,
                std::string& error) {
  Fd current(::dup(root));
  if (!current.valid()) {
    error = errno_text("cannot open the folder");
    return Fd();
  }
  for (std::size_t i = 0; i < count; ++i) {
    // A folder may be listed twice, or only implied by a file below it, so a name that exists is
    // accepted; the open that follows tells whether it really is a folder.
    if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      error = errno_text("cannot make the folder " + parts[i]);
      return Fd();
    }
    Fd next(
        ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.valid()) {
      error = "the entry " + parts[i] + " is not a folder";
      return Fd();
    }
    current = std::move(next);
  }
  return current;
}

// O_EXCL refuses a name that is already taken, so a second entry for the same file fails instead
// of overwriting the first. Of the archive's mode only the execute bits count: 0700 becomes 0755
// and 0640 becomes 0644, before the umask.
std::string write_file(archive* a, int folder, const std::string& name, mode_t mode) {
  const mode_t perm = (mode & 0111) != 0 ? 0755 : 0644;
  Fd out(
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perm));
  if (!out.valid()) return errno_text("cannot write " + name);
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return archive_failure(a);
    const char* p = static_cast<const char*>(block);
    std::size_t left = size;
    if (::lseek(out.get(), offset, SEEK_SET) < 0) return errno_text("cannot write " + name);
    while (left > 0) {
      const ssize_t n = ::write(out.get(), p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno_text("cannot write " + name);
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  // Sparse files end in a hole that write() never reached.
  if (::ftruncate(out.get(), ::lseek(out.get(), 0, SEEK_END)) != 0 || ::fsync(out.get()) != 0) {
    return errno_text("cannot write " + name);
  }
  return {};
}

// Every link must lead to something inside the folder when the kernel follows it, links on the
// way included.
std::string links_resolve_inside(int root, const std::vector<std::string>& links) {
  for (const std::string& link : links) {
    // O_PATH only locates the target, so no read permission on it is needed. RESOLVE_BENEATH makes
    // the kernel answer EXDEV as soon as a step leaves root, even if a later step would come back.
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const long fd = ::syscall(SYS_openat2, root, link.c_str(), &how, sizeof how);
    if (fd < 0) {
      if (errno == EXDEV || errno == ELOOP)
        return "the archive link " + link + " points outside the folder";
      return errno_text("the archive link " + link + " points at nothing");
    }
    ::close(static_cast<int>(fd));
  }
  return {};
}

std::string unpack_entry(archive* a, archive_entry* entry, int root,
                         std::vector<std::string>& links) {
  const char* raw_name = archive_entry_pathname(entry);
  if (raw_name == nullptr) return "the archive holds an entry without a name";
  const std::string name = raw_name;
  const auto parts = components(name);
  if (!parts) return "the archive entry " + name + " would land outside the folder";
  // Checked before the type, because a hard link in a tar can carry the type of a regular file and
  // would be written as one.
  if (archive_entry_hardlink(entry) != nullptr)
    return "the archive entry " + name + " is a hard link";
  const mode_t type = archive_entry_filetype(entry);
  // An entry such as "./" names the root itself, which exists already, so only a folder may do so.
  // Past this point there is at least one component, which back() and link_stays_inside() need.
  if (parts->empty()) {
    return type == AE_IFDIR ? std::string() : "the archive entry " + name + " has no name";
  }
  std::string error;
  const bool folder = type == AE_IFDIR;
  // A folder entry is finished once its whole path is open. For a file or link "a/b/c" only a and
  // b are opened here, and c is then made inside b.
  Fd parent = open_folders(root, *parts, folder ? parts->size() : parts->size() - 1, error);
  if (!parent.valid()) return error;
  if (folder) return {};
  const std::string& leaf = parts->back();
  if (type == AE_IFREG) return write_file(a, parent.get(), leaf, archive_entry_perm(entry));
  if (type == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    if (target == nullptr || !link_stays_inside(*parts, target)) {
      return "the archive link " + name + " points outside the folder";
    }
    if (::symlinkat(target, parent.get(), leaf.c_str()) != 0)
      return errno_text("cannot link " + name);
    links.push_back(name);
    return {};
  }
  return "the archive entry " + name + " is not a file, folder or link";
}

// A reader of a gzip-compressed tar archive held in memory.
util::Result<ArchivePtr> open_archive(std::span<const std::uint8_t> bytes) {
  ArchivePtr a(archive_read_new());
  if (!a) return util::fail("cannot read the archive");
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // libarchive reads from this memory without copying it, so the bytes must outlive the reader.
  if (archive_read_open_memory(a.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return util::fail(archive_failure(a.get()));
  }
  return a;
}

// "2 GiB", "5 MiB" or "1000 bytes".
std::string byte_count(std::uint64_t n) {
  // 0 is a multiple of everything and would read "0 GiB", so it is left to the last line. A limit
  // of 1.5 GiB is not a whole number of GiB and comes out as "1536 MiB".
  if (n != 0 && n % (std::uint64_t{1} << 30) == 0) return std::to_string(n >> 30) + " GiB";
  if (n != 0 && n % (std::uint64_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

}  // namespace

util::Result<std::uint64_t> unpacked_size(std::span<const std::uint8_t> bytes,
                                          std::uint64_t limit) {
  auto a = open_archive(bytes);
  if (!a) return util::fail(a.error());
  std::uint64_t total = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a->get(), &entry);
    if (r == ARCHIVE_EOF) return total;
    if (r != ARCHIVE_OK) return util::fail(archive_failure(a->get()));
    const la_int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    // total never exceeds limit, so this subtraction cannot wrap, as total + size could. With a
    // limit of 100 and a total of 90, a size of 10 passes and 11 is refused.
    if (size < 0 || static_cast<std::uint64_t>(size) > limit - total) {
      return util::fail("the package unpacks to more than " + byte_count(limit));
    }
    total += static_cast<std::uint64_t>(size);
  }
}

std::string unpack_tarball(std::span<const std::uint8_t> bytes, const std::filesystem::path& into) {
  auto a = open_archive(bytes);
  if (!a) return a.error();
  // The folder must exist already and must not itself be a link.
  Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root.valid()) return errno_text("cannot open " + into.string());
  bool any = false;
  std::vector<std::string> links;
  for (;;) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a->get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) {
      return archive_failure(a->get());
    }
    if (std::string error = unpack_entry(a->get(), entry, root.get(), links); !error.empty()) {
      return error;
    }
    any = true;
  }
  if (!any) return "the archive is empty";
  // A link whose target is not there by now fails the unpack as well.
  return links_resolve_inside(root.get(), links);
}

}  // namespace qm::platform::native
