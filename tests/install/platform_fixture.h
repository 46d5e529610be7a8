#pragma once
// What the install tests need to set up through the platform's own means: a
// machine registry holding given values, and file attributes.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/support/temp_dir.h"

// Values under HKEY_LOCAL_MACHINE for the life of one test. On win32 they go
// into the registry of the Wine prefix the tests run in (below a key of the
// test's own); elsewhere into the system.reg of a prefix of the test's own,
// named by WINEPREFIX meanwhile.
class MachineRegistry {
 public:
  MachineRegistry();
  ~MachineRegistry();
  MachineRegistry(const MachineRegistry&) = delete;
  MachineRegistry& operator=(const MachineRegistry&) = delete;

  // Sets a text value (REG_SZ, or REG_EXPAND_SZ when `expand`).
  void set_string(const std::string& key, const std::string& value, const std::string& data,
                  bool expand = false);
  // Removes the whole key.
  void remove_key(const std::string& key);

 private:
  void save();
  // Where the values are kept besides the system's registry: a prefix of the
  // test's own on POSIX systems.
  struct Prefix;
  std::unique_ptr<Prefix> prefix_;
  std::map<std::string, std::map<std::string, std::pair<bool, std::string>>> keys_;
  std::map<std::string, bool> touched_;
};

// A program that uses a game file the way a running game does, for as long
// as the object lives or until release(): on win32 the file is held open
// with no sharing; elsewhere a child process that runs a stand-in for Wine
// keeps it mapped, as the user `user` when that is given (root only).
class GameFileUser {
 public:
  explicit GameFileUser(const std::string& path, int user = -1);
  ~GameFileUser();
  GameFileUser(const GameFileUser&) = delete;
  GameFileUser& operator=(const GameFileUser&) = delete;
  bool holding() const { return holding_; }
  void release();

 private:
  intptr_t handle_ = -1;
  bool holding_ = false;
};

// Makes a file read-only, or writable again.
void set_read_only(const std::string& path, bool read_only);
// Lists the names in a directory, sorted.
std::string list_directory(const std::string& path);

// Points the platform's temporary directory at `dir` for the life of the
// object: TMPDIR, or on win32 TMP and TEMP, which GetTempPathA reads.
class TempEnvironment {
 public:
  explicit TempEnvironment(const std::string& dir);
  ~TempEnvironment();
  TempEnvironment(const TempEnvironment&) = delete;
  TempEnvironment& operator=(const TempEnvironment&) = delete;

 private:
  std::string saved_[2];
  bool had_[2] = {false, false};
};

// A variable of the process environment as child processes inherit it;
// empty when it is not set. set_environment_variable changes it.
std::string get_environment(const char* name);
