/*
 * Names, lists, writes and prunes timestamped backup archives in one folder. add stages the
 * archive with mode 0600 and commits it only when no file of that name exists yet. backups lists
 * just the regular, non-link files whose names pass is_backup_name, sorted by name, which is also
 * their time order. remove_oldest deletes all but the newest keep_ of that list. parse_backup_keep
 * accepts the same 1 to most_kept range the constructor enforces.
 */
#include "maintenance/backup_folder.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <system_error>

#include "core/data_file.hpp"

namespace velmira {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view name_prefix = "velmira-backup-";
constexpr std::string_view name_suffix = ".tar.gz";

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

backup_folder::backup_folder(fs::path folder, std::size_t keep) : folder_(std::move(folder)), keep_(keep) {
  // Zero is refused too, so remove_oldest always leaves at least one backup.
  if (keep_ < 1 || keep_ > most_kept) throw std::invalid_argument("the number of backups kept is out of range");
}

std::string backup_folder::file_name(std::time_t now) {
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[64];
  // The name is 37 characters, the prefix, 8 digits, a dash, 6 digits and the suffix, which fits
  // the 64-byte buffer and is the shape is_backup_name accepts.
  std::strftime(text, sizeof text, "velmira-backup-%Y%m%d-%H%M%S.tar.gz", &local);
  return text;
}

// "YYYYMMDD-HHMMSS" between the prefix and the suffix, and nothing else.
bool backup_folder::is_backup_name(std::string_view name) {
  if (!name.starts_with(name_prefix) || !name.ends_with(name_suffix)) return false;
  name.remove_prefix(name_prefix.size());
  name.remove_suffix(name_suffix.size());
  // After trimming, 15 characters: 8 digits, then a dash at index 8, then the 6 digits from index
  // 9.
  return name.size() == 15 && name[8] == '-' && all_digits(name.substr(0, 8)) && all_digits(name.substr(9));
}

std::vector<fs::path> backup_folder::backups() const {
  std::vector<fs::path> found;
  std::error_code ec;
  // A missing folder sets ec and yields no entries; below, that case is an empty list rather than
  // an error.
  for (const auto& entry : fs::directory_iterator(folder_, ec)) {
    std::error_code type_error;
    // is_regular_file follows links, so the is_symlink test is what keeps out a link to a regular
    // file; a failed type check counts as false and skips the entry.
    if (entry.is_regular_file(type_error) && !entry.is_symlink(type_error) &&
        is_backup_name(entry.path().filename().string())) {
      found.push_back(entry.path());
    }
  }
  if (ec && ec != std::errc::no_such_file_or_directory) {
    throw std::system_error(ec, "cannot list " + folder_.string());
  }
  std::ranges::sort(found);
  return found;
}

fs::path backup_folder::add(std::string_view archive, std::time_t now) const {
  // The mode is set only when the folder was created here; an existing folder keeps its mode.
  if (fs::create_directories(folder_)) fs::permissions(folder_, fs::perms::owner_all);
  const auto path = folder_ / file_name(now);
  staged_file file(path, {.permissions = 0600, .keep_existing = false});
  file.write(archive);
  file.finish();
  if (!file.commit_unless_present()) {
    throw backup_name_taken(path.string() + " is there already (one backup a second at most); it was left as it was");
  }
  return path;
}

std::vector<fs::path> backup_folder::remove_oldest() const {
  auto all = backups();
  if (all.size() <= keep_) return {};
  // With 16 backups and keep_ 14, the list is cut to its first 2, the oldest, and those are
  // removed.
  all.resize(all.size() - keep_);
  for (const auto& old : all) fs::remove(old);
  return all;
}

std::optional<std::size_t> parse_backup_keep(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  std::size_t n = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars reports overflow for very long digit strings; "0" and "100001" fail the range
  // check.
  if (error != std::errc() || end != text.data() + text.size() || n < 1 || n > backup_folder::most_kept) {
    return std::nullopt;
  }
  return n;
}

}  // namespace velmira
