/*
 * Turns local calendar times into file clock times and writes files stamped with them;
 * mktime_local also serves alone where a test needs plain seconds.
 */
#pragma once
// Source trees for the packer's tests: files with chosen modification times
// in local time, as the packer reads them.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

inline std::time_t mktime_local(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value makes mktime work out whether daylight saving applies on that date.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

inline std::filesystem::file_time_type local_time(int year, int month, int day, int hour, int minute, int second) {
  auto sys = std::chrono::system_clock::from_time_t(mktime_local(year, month, day, hour, minute, second));
  return std::chrono::file_clock::from_sys(sys);
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes,
                     std::filesystem::file_time_type time) {
  std::filesystem::create_directories(path.parent_path());
  write_whole_file(path.string(), bytes);
  // The time is set last, since writing the bytes would replace it.
  std::filesystem::last_write_time(path, time);
}
