// The held directories on win32: each directory of the chain is opened
// once, not through a reparse point (FILE_FLAG_OPEN_REPARSE_POINT, and one
// that is a reparse point is refused), and held open without sharing its
// deletion, so that no other program can rename or remove it while this
// run works in it; the steps then name their paths, which go through the
// held directories only.
#include "files/held_directory.h"

#include <map>
#include <windows.h>

#include "files/staging.h"

struct HeldDirectory::Held {
  // By their paths relative to the root without a final "\" ("" for the
  // root itself), and whether each could be held.
  std::map<std::string, HANDLE> below;

  ~Held() {
    for (auto& d : below)
      if (d.second != INVALID_HANDLE_VALUE) CloseHandle(d.second);
  }

  // Holds `relative` and every directory above it; false, with `missing`
  // set when one is not there, when one can't be held.
  bool hold(const std::string& root, const std::string& relative, bool* missing) {
    *missing = false;
    const auto found = below.find(relative);
    if (found != below.end()) return found->second != INVALID_HANDLE_VALUE;
    if (!relative.empty()) {
      const size_t slash = relative.rfind('\\');
      if (!hold(root, slash == std::string::npos ? std::string() : relative.substr(0, slash), missing)) return false;
    }
    const std::string path = relative.empty() ? root : root + relative;
    HANDLE h = CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const bool directory = GetFileInformationByHandle(h, &info) &&
                           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                           (relative.empty() || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0);
    if (!directory) {
      CloseHandle(h);
      h = INVALID_HANDLE_VALUE;
    }
    below.emplace(relative, h);
    return directory;
  }

  // A directory about to be removed is let go of, with everything below.
  void forget(const std::string& relative) {
    for (auto it = below.begin(); it != below.end();) {
      const bool inside = it->first == relative || it->first.compare(0, relative.size() + 1, relative + "\\") == 0;
      if (inside) {
        if (it->second != INVALID_HANDLE_VALUE) CloseHandle(it->second);
        it = below.erase(it);
      } else {
        ++it;
      }
    }
  }
};

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The directory of a path below the root, relative to it ("" for the
// root); false for a path elsewhere or without a name.
bool directory_of(const std::string& root, const std::string& path, std::string* directory) {
  if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) return false;
  std::string relative = path.substr(root.size());
  for (char& c : relative)
    if (c == '/') c = '\\';
  while (!relative.empty() && relative.back() == '\\') relative.pop_back();
  if (relative.empty() || is_separator(relative[0])) return false;
  const size_t slash = relative.rfind('\\');
  *directory = slash == std::string::npos ? std::string() : relative.substr(0, slash);
  const std::string name = relative.substr(slash == std::string::npos ? 0 : slash + 1);
  return !name.empty() && name != "." && name != "..";
}

}  // namespace

HeldDirectory::HeldDirectory(const std::string& root) : root_(root), held_(new Held) {}

HeldDirectory::~HeldDirectory() = default;

bool HeldDirectory::rename(const std::string& from, const std::string& to) {
  std::string a, b;
  bool missing = false;
  return directory_of(root_, from, &a) && directory_of(root_, to, &b) && held_->hold(root_, a, &missing) &&
         held_->hold(root_, b, &missing) && host_rename(from, to);
}

bool HeldDirectory::remove_file(const std::string& path) {
  std::string directory;
  bool missing = false;
  if (!directory_of(root_, path, &directory)) return false;
  if (!held_->hold(root_, directory, &missing)) return missing;
  return host_remove_file(path);
}

bool HeldDirectory::remove_directory(const std::string& path) {
  std::string directory;
  bool missing = false;
  if (!directory_of(root_, path, &directory)) return false;
  if (!held_->hold(root_, directory, &missing)) return missing;
  std::string relative = path.substr(root_.size());
  for (char& c : relative)
    if (c == '/') c = '\\';
  while (!relative.empty() && relative.back() == '\\') relative.pop_back();
  held_->forget(relative);
  return host_remove_directory(path);
}

HostKind HeldDirectory::kind(const std::string& path) {
  std::string directory;
  bool missing = false;
  if (!directory_of(root_, path, &directory)) return HostKind::OTHER;
  if (!held_->hold(root_, directory, &missing)) return missing ? HostKind::NONE : HostKind::OTHER;
  return host_kind(path);
}

int64_t HeldDirectory::file_size(const std::string& path) {
  std::string directory;
  bool missing = false;
  if (!directory_of(root_, path, &directory) || !held_->hold(root_, directory, &missing)) return -1;
  return host_kind(path) == HostKind::FILE ? host_file_size(path) : -1;
}

bool HeldDirectory::place_unnamed(UnnamedStagingPlace& place, FileHandle handle, const std::string&) {
  return place.place_in(handle, -1, std::string());
}
