#pragma once
// The backups a host keeps of its data directory in a folder of their own
// (velmira --backup-dir): each run adds one archive named by the local time
// it was made, "velmira-backup-YYYYMMDD-HHMMSS.tar.gz", and then removes the
// oldest of them beyond the newest N. The names sort as the times do, so
// "oldest" is by name, whatever the files' own times say after a copy.
// Nothing in the folder but regular files of exactly that name is ever
// touched.
//
// Two runs within one second would name their archives alike: the second
// one finds the name taken and is refused (backup_name_taken), and the
// first one's archive stays as it was.
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmira {

class backup_name_taken : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class backup_folder {
 public:
  static constexpr std::size_t default_keep = 14;
  // Far more than a host keeps; a larger number is a typing error.
  static constexpr std::size_t most_kept = 100'000;

  // `keep` from 1 to most_kept.
  backup_folder(std::filesystem::path folder, std::size_t keep);

  // The archive's name for a backup made at `now`, in local time.
  static std::string file_name(std::time_t now);
  static bool is_backup_name(std::string_view name);

  // The folder's backups, oldest first.
  std::vector<std::filesystem::path> backups() const;
  // Writes `archive` (mode 0600: it holds the users' passwords) as the
  // backup made at `now`, making the folder (mode 0700) when it is missing.
  // Throws backup_name_taken when a file of that name is there already,
  // data_file_error when writing fails.
  std::filesystem::path add(std::string_view archive, std::time_t now) const;
  // Removes the oldest backups beyond the newest `keep`; returns them.
  std::vector<std::filesystem::path> remove_oldest() const;

 private:
  std::filesystem::path folder_;
  std::size_t keep_;
};

// --keep's value: a whole number from 1 to backup_folder::most_kept,
// digits only; nothing otherwise.
std::optional<std::size_t> parse_backup_keep(std::string_view text);

}  // namespace velmira
