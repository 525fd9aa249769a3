// The executable as a service runs it: one server per data directory, the
// installed factory settings, backup and restore beside a running server.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/data_file.hpp"
#include "integration/server_process.hpp"
#include "support/line_client.hpp"
#include "support/tar_gz.hpp"
#include "support/temp_dir.hpp"

namespace velmira::testing {
namespace {

namespace fs = std::filesystem;

// Whether the server on `settings` answers a log-in on its main TCP port.
bool answers_on_its_port(const std::vector<std::string>& settings) {
  // The port is the second line of the settings, as settings_on_free_ports lays them out;
  // std::stoi throws on a line that is no number and at() throws when there are fewer than two
  // lines. The reply counts as an answer only when its first five bytes echo "conec".
  line_client c(static_cast<std::uint16_t>(std::stoi(settings.at(1))));
  c.send("conecZvon\r\n");
  return c.read_bytes(5) == "conec";
}

// A running server in its own directory, started on settings with free ports.
struct running_process {
  // Members are built in declaration order, so the folder and the free-port settings both exist
  // before the constructor body writes setting.ini. The server is held by pointer so that it
  // starts only after that file is written.
  temp_dir dir;
  std::vector<std::string> settings = settings_on_free_ports();
  std::unique_ptr<server_process> process;
  running_process() {
    dir.write("setting.ini", join_lines(settings));
    process = std::make_unique<server_process>(dir);
    // Blocks until the server prints its start-up line, so every test using this begins with a
    // server that has read its settings.
    process->output_until(": запуск HTTP сервера ...");
  }
};

// Another run of the executable, from a folder of its own, on `data`.
int run_on(const temp_dir& data, std::vector<std::string> args, std::string* output = nullptr) {
  // A separate empty folder as the working directory, so this run finds the data only through
  // --data-dir and never through where it was started.
  temp_dir own;
  args.insert(args.end(), {"--data-dir", data.path().string(), "--no-console"});
  server_process p(own, args);
  // The output is read only after the exit, so it holds everything the run printed.
  int status = p.wait_exit();
  if (output) *output = p.output_so_far();
  return status;
}

TEST(ServiceProcess, ASecondServerOnTheSameDirectoryExitsWithStatusOneAndTheFirstServesOn) {
  running_process first;
  std::string said;
  // The refusal has to name the pid of the server that already holds the directory.
  EXPECT_EQ(run_on(first.dir, {}, &said), 1);
  EXPECT_NE(said.find("in use by another velmira process (process " + std::to_string(first.process->pid()) + ")"),
            std::string::npos)
      << said;
  // The refused run must leave the first server still answering.
  EXPECT_TRUE(answers_on_its_port(first.settings));

  // After a clean stop with status 0, a new server starts on the same directory. This shows the
  // refusal depended on a live process and not on anything left behind in the folder.
  first.process->signal(SIGTERM);
  ASSERT_EQ(first.process->wait_exit(), 0);
  server_process again(first.dir);
  EXPECT_NE(again.output_until(": запуск HTTP сервера ...").find(": запуск HTTP сервера ..."), std::string::npos);
}

TEST(ServiceProcess, BackupBesideARunningServerAndRestoreOnceItStopped) {
  running_process server;
  // Written after the server started, so the backup has to read the directory as it is now.
  server.dir.write("news/data.ini", "announcement\r\n");
  temp_dir elsewhere;
  const auto archive = elsewhere.path() / "backup.tar.gz";
  // Unlike a second server, a backup is allowed beside a running one and exits with 0.
  EXPECT_EQ(run_on(server.dir, {"--backup", archive.string()}), 0);
  auto contents = tar_gz_contents(*read_file(archive));
  EXPECT_EQ(contents.at("news/data.ini"), "announcement\r\n");
  EXPECT_EQ(contents.at("setting.ini"), join_lines(server.settings));
  // By default the console key, the lock file and the executable beside the data are all left out
  // of the archive.
  EXPECT_EQ(contents.count("console.key"), 0u);
  EXPECT_EQ(contents.count(".velmira.lock"), 0u);
  EXPECT_EQ(contents.count("velmira"), 0u);  // the executable beside its data
  // The archive gets mode 0600, readable and writable by its owner only.
  EXPECT_EQ(fs::status(archive).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  server.dir.write("news/data.ini", "changed\r\n");
  std::string said;
  // While the server runs, a restore exits with 1, says so, and leaves the newer file in place.
  EXPECT_EQ(run_on(server.dir, {"--restore", archive.string()}, &said), 1);
  EXPECT_NE(said.find("restore refused"), std::string::npos) << said;
  EXPECT_EQ(server.dir.read("news/data.ini"), "changed\r\n");

  server.process->signal(SIGTERM);
  ASSERT_EQ(server.process->wait_exit(), 0);
  // Once the server has stopped, the same archive restores and puts the earlier content back.
  EXPECT_EQ(run_on(server.dir, {"--restore", archive.string()}), 0);
  EXPECT_EQ(server.dir.read("news/data.ini"), "announcement\r\n");
}

TEST(ServiceProcess, ARestoreRefusedForItsArchiveSaysWhy) {
  temp_dir data;
  temp_dir elsewhere;
  // The single entry climbs out with "../", and the refusal message has to name that entry.
  elsewhere.write("evil.tar.gz", make_tar_gz({{"../escaped.ini", tar_entry::file, "x"}}));
  std::string said;
  EXPECT_EQ(run_on(data, {"--restore", (elsewhere.path() / "evil.tar.gz").string()}, &said), 1);
  EXPECT_NE(said.find("../escaped.ini"), std::string::npos) << said;
}

// The variable is read by the child; the test restores what it found.
class installed_settings_at {
 public:
  // Remembers any value already set, so the destructor can tell "was set" apart from "was absent".
  explicit installed_settings_at(const fs::path& dir) {
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, dir.c_str(), 1);
  }
  // Puts the variable back as it found it, or removes it, so later tests in the same runner do not
  // see the installed folder.
  ~installed_settings_at() {
    if (old_) ::setenv(name, old_->c_str(), 1);
    else ::unsetenv(name);
  }

 private:
  static constexpr const char* name = "VELMIRA_FACTORY_SETTINGS_DIR";
  std::optional<std::string> old_;
};

// The data directory has no setting.ini. The server has to write one from the installed
// setting.000, and must not copy setting.000 itself into the data.
TEST(ServiceProcess, ADirectoryWithoutSettingsStartsOnTheInstalledFactorySettings) {
  temp_dir installed;
  auto settings = settings_on_free_ports();
  installed.write("setting.000", join_lines(settings));
  installed_settings_at variable(installed.path());
  temp_dir data;
  server_process p(data);
  p.output_until(": запуск HTTP сервера ...");
  EXPECT_EQ(data.read("setting.ini"), join_lines(settings));
  EXPECT_FALSE(data.exists("setting.000"));
  EXPECT_TRUE(answers_on_its_port(settings));
}

// The installed setting.000 holds a line that is no settings at all. The setting.ini written must
// equal the directory's own setting.000.
TEST(ServiceProcess, TheDirectorysOwnFactorySettingsComeBeforeTheInstalledOnes) {
  temp_dir installed;
  installed.write("setting.000", "installed\r\n");
  installed_settings_at variable(installed.path());
  temp_dir data;
  auto own = join_lines(settings_on_free_ports());
  data.write("setting.000", own);
  server_process p(data);
  p.output_until(": запуск HTTP сервера ...");
  EXPECT_EQ(data.read("setting.ini"), own);
}

// Only names of the form velmira-backup-<date>-<time>.tar.gz count as backups; the ".copy" file
// and readme.txt do not. With the new archive there are three of them, so "--keep 2" removes the
// oldest, the 2001 one.
TEST(ServiceProcess, BackupsIntoAFolderKeepTheNewestAndLeaveEverythingElse) {
  temp_dir data;
  data.write("setting.ini", join_lines(settings_on_free_ports()));
  data.write("news/data.ini", "announcement\r\n");
  temp_dir backups;
  backups.write("velmira-backup-20010101-000000.tar.gz", "oldest");
  backups.write("velmira-backup-20020101-000000.tar.gz", "older");
  backups.write("velmira-backup-20010101-000000.tar.gz.copy", "not a backup");
  backups.write("readme.txt", "not a backup");

  std::string said;
  ASSERT_EQ(run_on(data, {"--backup-dir", backups.path().string(), "--keep", "2"}, &said), 0) << said;

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(backups.path())) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  // Four names remain: the two that are not backups, the 2002 archive and the new one. The test
  // expects the new one to sort last.
  ASSERT_EQ(names.size(), 4u) << said;
  EXPECT_EQ(names[0], "readme.txt");
  EXPECT_EQ(names[1], "velmira-backup-20010101-000000.tar.gz.copy");
  EXPECT_EQ(names[2], "velmira-backup-20020101-000000.tar.gz");
  // The kept archive is left byte for byte as it was, not rewritten.
  EXPECT_EQ(backups.read(names[2]), "older");
  EXPECT_EQ(tar_gz_contents(backups.read(names[3])).at("news/data.ini"), "announcement\r\n");
  EXPECT_NE(said.find("velmira-backup-20010101-000000.tar.gz removed"), std::string::npos) << said;
}

TEST(ServiceProcess, ABadNumberOfBackupsKeptIsRefusedBeforeAnythingIsWritten) {
  temp_dir data;
  temp_dir backups;
  // Zero, a negative number, a word, trailing characters and an empty string are each refused with
  // exit status 2.
  for (const char* keep : {"0", "-3", "two", "14x", ""}) {
    std::string said;
    EXPECT_EQ(run_on(data, {"--backup-dir", backups.path().string(), "--keep", keep}, &said), 2) << keep;
    EXPECT_NE(said.find("--keep needs a whole number"), std::string::npos) << said;
  }
  std::string said;
  // --keep without --backup-dir is also a usage error with status 2.
  EXPECT_EQ(run_on(data, {"--keep", "3"}, &said), 2);
  EXPECT_NE(said.find("--keep goes with --backup-dir"), std::string::npos) << said;
  // None of the refused runs created anything in the backup folder.
  EXPECT_TRUE(fs::is_empty(backups.path()));
}

}  // namespace
}  // namespace velmira::testing
