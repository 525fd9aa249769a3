/*
 * Reads and writes data files with POSIX calls and throws data_file_error carrying errno and the
 * path. A write goes through staged_file: a temporary ".name.XXXXXX" is created in the target's
 * folder, written, synced, given permissions and owner, then renamed over the target (or only onto
 * a free name), and the folder is synced. A staged_file destroyed before it commits unlinks its
 * temporary; temporaries left behind by an interrupted run are recognised by
 * is_interrupted_write_name and removed by remove_interrupted_writes. The line helpers split on
 * CR, LF or CRLF and join with CRLF.
 */
#include "core/data_file.hpp"

#include "core/metrics.hpp"
#include "core/unique_fd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <utility>

namespace velmira {

data_file_error::data_file_error(std::error_code ec, const fs::path& path, const char* what)
    : std::system_error(ec, std::string(what) + " " + path.string()), path_(path) {}

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

// write may take fewer bytes than asked, so the loop resumes after them; EINTR is retried.
void write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw data_file_error(last_error(), path, "cannot write");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void sync_folder(const fs::path& folder) {
  // An empty folder means the current directory; failure to open or sync the folder is ignored.
  unique_fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

std::optional<std::string> read_file(const fs::path& path) {
  unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing file gives nullopt, which is distinct from an empty file; any other error throws.
    if (errno == ENOENT) return std::nullopt;
    throw data_file_error(last_error(), path, "cannot open");
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw data_file_error(last_error(), path, "cannot read");
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

// "a\r\nb\nc" gives "a", "b", "c"; "a\n\nb" keeps the empty middle line; a final terminator adds
// no empty line at the end.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

// Keeps only the lines before the first empty one.
std::vector<std::string> lines_up_to_empty(std::vector<std::string> lines) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      lines.resize(i);
      break;
    }
  }
  return lines;
}

// Every line, the last included, ends in CRLF; no lines give "".
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

namespace {

constexpr std::string_view temporary_suffix = ".XXXXXX";  // mkostemp's pattern

// "menu.txt" gives ".menu.txt.XXXXXX".
std::string temporary_name_of(std::string_view name) {
  return "." + std::string(name) + std::string(temporary_suffix);
}

// The bits and owner of the file a rewrite replaces; a link is replaced
// itself, so it lends nothing.
file_attributes kept_from(const fs::path& path, file_attributes attributes) {
  struct stat st {};
  // The existing file's bits and owner apply only when keep_existing is set and the path is a
  // regular file; otherwise the given attributes are used.
  if (!attributes.keep_existing || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return attributes;
  attributes.permissions = st.st_mode & 07777;
  // Only root can give a file to another owner, so the owner is kept only when running as root.
  if (::geteuid() == 0) attributes.owner = std::pair{st.st_uid, st.st_gid};
  return attributes;
}

int create_temporary(const fs::path& path, fs::path& temporary) {
  std::string pattern = (path.parent_path() / temporary_name_of(path.filename().string())).string();
  // mkostemp fills in the Xs of pattern in place; temporary is set only once the file exists.
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw data_file_error(last_error(), path, "cannot create");
  temporary = pattern;
  return fd;
}

}  // namespace

staged_file::staged_file(fs::path path, const file_attributes& attributes)
    : path_(std::move(path)), attributes_(kept_from(path_, attributes)), fd_(create_temporary(path_, temporary_)) {}

staged_file::~staged_file() {
  // Also runs when a write or finish threw, so a failed staging leaves no temporary.
  if (!committed_) ::unlink(temporary_.c_str());
}

void staged_file::write(std::string_view bytes) { write_all(fd_.get(), bytes, path_); }

void staged_file::finish() {
  // The data is synced before the rename, so after a crash the target holds either the old content
  // or the whole new content.
  if (::fsync(fd_.get()) != 0) throw data_file_error(last_error(), path_, "cannot sync");
  // mkstemp's permissions are owner-only until these are given.
  ::fchmod(fd_.get(), attributes_.permissions);
  if (attributes_.owner && ::fchown(fd_.get(), attributes_.owner->first, attributes_.owner->second) != 0) {
    throw data_file_error(last_error(), path_, "cannot hand over");
  }
  // A close error is reported, since it can be the first sign that a write failed.
  if (fd_.close() != 0) throw data_file_error(last_error(), path_, "cannot close");
}

void staged_file::commit() {
  // rename replaces the target in one step for any reader.
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) throw data_file_error(last_error(), path_, "cannot replace");
  committed();
}

bool staged_file::commit_unless_present() {
  // RENAME_NOREPLACE makes an existing target fail with EEXIST; then false is returned and the
  // destructor removes the temporary.
  if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    throw data_file_error(last_error(), path_, "cannot create");
  }
  committed();
  return true;
}

void staged_file::committed() {
  committed_ = true;
  metrics::process().file_writes.add();
  // Syncing the folder makes the rename itself persist.
  sync_folder(path_.parent_path());
}

// If any step throws, the staged_file destructor unlinks the temporary and the target keeps its
// old content.
void replace_file_atomically(const fs::path& path, std::string_view bytes, const file_attributes& attributes) {
  staged_file file(path, attributes);
  file.write(bytes);
  file.finish();
  file.commit();
}

// A folder that does not exist yet (ENOENT) is asked about through its parents: "a/b/c", then
// "a/b", then "a". Anything else that gives no limit falls back to NAME_MAX.
std::size_t longest_file_name(const fs::path& folder) {
  for (fs::path at = folder.empty() ? fs::path(".") : folder;; at = at.parent_path()) {
    errno = 0;
    const long longest = ::pathconf(at.c_str(), _PC_NAME_MAX);
    if (longest > 0) return static_cast<std::size_t>(longest);
    // No limit given, or no folder left to ask: the usual limit.
    if (errno != ENOENT || !at.has_relative_path() || !at.has_parent_path()) return NAME_MAX;
  }
}

// The temporary name is 8 bytes longer than name, so a name that fits on its own may not fit while
// staged.
bool fits_with_its_temporary_name(const fs::path& folder, std::string_view name) {
  return temporary_name_of(name).size() <= longest_file_name(folder);
}

bool replace_file_if_changed(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // Comparing sizes first avoids reading a file that cannot be equal; a missing file sets ec and
  // is written.
  if (!ec && size == bytes.size() && read_file(path) == bytes) return false;
  replace_file_atomically(path, bytes);
  return true;
}

namespace {

// The six pattern characters that mkostemp replaces.
constexpr std::size_t temporary_suffix_length = temporary_suffix.size() - 1;  // after its dot

bool is_temporary_suffix_character(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool is_interrupted_write_name(std::string_view name) {
  // A leading dot, at least one name character, a dot and six suffix characters: 9 at least, for
  // example ".a.Ab3xYz".
  constexpr std::size_t shortest = 1 + 1 + 1 + temporary_suffix_length;
  if (name.size() < shortest || name.front() != '.') return false;
  auto suffix = name.substr(name.size() - temporary_suffix_length);
  return name[name.size() - temporary_suffix_length - 1] == '.' &&
         std::all_of(suffix.begin(), suffix.end(), is_temporary_suffix_character);
}

// An error ends the walk without a throw; links and anything that is not a regular file are
// skipped, and only successful removals are counted.
std::size_t remove_interrupted_writes(const fs::path& root) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_symlink(entry_ec) || !it->is_regular_file(entry_ec)) continue;
    if (!is_interrupted_write_name(it->path().filename().string())) continue;
    if (fs::remove(it->path(), entry_ec)) ++removed;
  }
  return removed;
}

// A missing file gives nullopt; read errors throw as in read_file.
std::optional<std::vector<std::string>> read_lines(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  return split_lines(*bytes);
}

}  // namespace velmira
