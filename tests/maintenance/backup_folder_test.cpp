#include "maintenance/backup_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/data_file.hpp"
#include "support/case_name.hpp"
#include "support/temp_dir.hpp"

namespace velmira {
namespace {

namespace fs = std::filesystem;
using testing::temp_dir;

// Everything in `folder` (not below it), links as "<link>", folders as "<folder>".
std::map<std::string, std::string> listing(const fs::path& folder) {
  std::map<std::string, std::string> found;
  for (const auto& e : fs::directory_iterator(folder)) {
    found[e.path().filename().string()] =
        e.is_symlink() ? "<link>" : e.is_directory() ? "<folder>" : *read_file(e.path());
  }
  return found;
}

// Neighbours of the backups that only look like them; the folder and the
// link carry names older than any backup, so counting them as backups
// would make them the first to go.
struct folder_with_neighbours {
  temp_dir dir;
  std::map<std::string, std::string> neighbours;
  folder_with_neighbours() {
    for (const char* name : {"notes.txt", "velmira-backup-20240101-000000.tar.gz.part",
                             "velmira-backup-2024010-000000.tar.gz", "Velmira-backup-20240101-000000.tar.gz",
                             "velmira-backup-20240101-00000a.tar.gz", "velmira-backup-20240101_000000.tar.gz",
                             "xvelmira-backup-20240101-000000.tar.gz"}) {
      dir.write(name, name);
    }
    fs::create_directory(dir.path() / "velmira-backup-19990101-000000.tar.gz");
    fs::create_symlink("notes.txt", dir.path() / "velmira-backup-19990102-000000.tar.gz");
    neighbours = listing(dir.path());
  }
};

TEST(BackupFolder, ThreeRunsKeepingTwoLeaveTheNewestTwoAndEverythingElse) {
  folder_with_neighbours f;
  backup_folder folder(f.dir.path(), 2);
  const std::time_t start = 1'725'000'000;
  std::vector<std::string> names;
  for (int run = 0; run < 3; ++run) {
    names.push_back(folder.add("archive " + std::to_string(run), start + run).filename().string());
    folder.remove_oldest();
  }

  auto expected = f.neighbours;
  expected[names[1]] = "archive 1";
  expected[names[2]] = "archive 2";
  EXPECT_EQ(listing(f.dir.path()), expected);
  EXPECT_EQ(folder.backups(), (std::vector{f.dir.path() / names[1], f.dir.path() / names[2]}));
}

TEST(BackupFolder, RemovesTheOldestByNameWhateverTheirFileTimes) {
  temp_dir dir;
  for (const char* name : {"velmira-backup-20240903-070000.tar.gz", "velmira-backup-20240901-070000.tar.gz",
                           "velmira-backup-20240902-070000.tar.gz"}) {
    dir.write(name, "x");
  }
  // The oldest by name was written last, as a copy back from elsewhere is.
  fs::last_write_time(dir.path() / "velmira-backup-20240901-070000.tar.gz", fs::file_time_type::clock::now());
  auto removed = backup_folder(dir.path(), 1).remove_oldest();
  EXPECT_EQ(removed, (std::vector{dir.path() / "velmira-backup-20240901-070000.tar.gz",
                                  dir.path() / "velmira-backup-20240902-070000.tar.gz"}));
  EXPECT_TRUE(dir.exists("velmira-backup-20240903-070000.tar.gz"));
}

TEST(BackupFolder, ASecondBackupWithinTheSameSecondIsRefusedAndTheFirstStays) {
  temp_dir dir;
  backup_folder folder(dir.path() / "backups", 14);
  const std::time_t now = 1'725'000'000;
  auto first = folder.add("first", now);
  EXPECT_THROW(folder.add("second", now), backup_name_taken);
  EXPECT_EQ(listing(dir.path() / "backups"), (std::map<std::string, std::string>{{first.filename(), "first"}}));
}

TEST(BackupFolder, MakesItsFolderForItsOwnerOnlyAndTheArchiveToo) {
  temp_dir dir;
  auto written = backup_folder(dir.path() / "a" / "b", 14).add("archive", 1'725'000'000);
  EXPECT_EQ(written.parent_path(), dir.path() / "a" / "b");
  EXPECT_EQ(fs::status(written.parent_path()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(written).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(backup_folder::is_backup_name(written.filename().string()));
}

struct keep_case {
  const char* name;
  const char* text;
  std::optional<std::size_t> parsed;
};

class BackupKeep : public ::testing::TestWithParam<keep_case> {};

TEST_P(BackupKeep, IsAWholeNumberFromOneToTheMost) {
  EXPECT_EQ(parse_backup_keep(GetParam().text), GetParam().parsed);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BackupKeep,
    ::testing::Values(keep_case{"one", "1", 1}, keep_case{"default", "14", 14},
                      keep_case{"most", "100000", 100'000}, keep_case{"zero", "0", std::nullopt},
                      keep_case{"negative", "-1", std::nullopt}, keep_case{"plus", "+2", std::nullopt},
                      keep_case{"trailing", "2x", std::nullopt}, keep_case{"space", " 2", std::nullopt},
                      keep_case{"empty", "", std::nullopt}, keep_case{"over", "100001", std::nullopt},
                      keep_case{"overflow", "99999999999999999999999", std::nullopt}),
    testing::by_name);

TEST(BackupFolder, AKeepOutOfRangeIsAProgrammingError) {
  EXPECT_THROW(backup_folder("/nowhere", 0), std::invalid_argument);
}

}  // namespace
}  // namespace velmira
