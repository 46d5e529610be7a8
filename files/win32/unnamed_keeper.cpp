#include "files/unnamed_keeper.h"

// Windows has no unnamed files, so nothing is kept.
std::unique_ptr<UnnamedKeeper> UnnamedKeeper::start(size_t) { return nullptr; }

UnnamedKeeper::~UnnamedKeeper() = default;

bool UnnamedKeeper::hand_over(const FileHandle*, size_t) { return false; }

FileHandle UnnamedKeeper::give_back() { return NO_FILE; }
