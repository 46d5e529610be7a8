#include "files/unnamed_keeper.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Handles given back in one message: few enough that the owner, which has
// placed its own by then, always has room for them.
constexpr size_t MOST_BACK = 128;
// What the keeper keeps free of its limit besides what it holds: its
// socket, and a message's handles in flight.
constexpr rlim_t KEPT_FREE = 64;

// The keeper's messages: handles coming ('K'), a request for the next ones
// ('G'), and the answer to it ('B', with none when there are no more).
constexpr char KEEP = 'K';
constexpr char GIVE = 'G';
constexpr char BACK = 'B';

template <size_t N>
struct HandleMessage {
  char tag = 0;
  iovec io{&tag, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * N)];
  msghdr header{};

  HandleMessage() {
    std::memset(control, 0, sizeof control);
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  // Fills in `count` handles to go with the tag.
  void carry(const int* handles, size_t count) {
    if (count == 0) {
      header.msg_control = nullptr;
      header.msg_controllen = 0;
      return;
    }
    header.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(c), handles, sizeof(int) * count);
  }
  // The handles that came with a received message; false when some were
  // cut off on the way (and so lost).
  bool carried(int* handles, size_t* count) const {
    *count = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(const_cast<msghdr*>(&header), c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      std::memcpy(handles + *count, CMSG_DATA(c), sizeof(int) * n);
      *count += n;
    }
    return (header.msg_flags & MSG_CTRUNC) == 0;
  }
};

// One message each way, again where a signal broke it off; both sides use
// them, the keeper's included (nothing here is unsafe after a fork).
ssize_t send_message(int socket, const msghdr* message) {
  ssize_t sent;
  while ((sent = ::sendmsg(socket, message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  return sent;
}
ssize_t receive_message(int socket, msghdr* message) {
  ssize_t got;
  while ((got = ::recvmsg(socket, message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  return got;
}

void close_all_but(int kept) {
  // close_range where the kernel has it (5.9 on), else one by one. Named by
  // the kernel's headers: the C library of older systems has no name for it.
  const unsigned k = static_cast<unsigned>(kept);
  if ((k == 0 || ::syscall(__NR_close_range, 0u, k - 1u, 0u) == 0) &&
      ::syscall(__NR_close_range, k + 1u, ~0u, 0u) == 0)
    return;
  rlimit limit{};
  const int top = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? static_cast<int>(limit.rlim_cur)
                      : 1 << 20;
  for (int fd = 0; fd < top; ++fd)
    if (fd != kept) ::close(fd);
}

// The keeper itself, in the child: only calls that are safe after a fork
// of a process with threads, into memory allocated before it.
[[noreturn]] void keep(int socket, int* store, size_t room) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  // The terminal's signals are the owner's to act on; it lets the keeper go.
  for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE}) ::sigaction(s, &ignore, nullptr);
  close_all_but(socket);
  size_t first = 0, end = 0;
  for (;;) {
    HandleMessage<UnnamedKeeper::MOST_AT_ONCE> in;
    if (receive_message(socket, &in.header) <= 0) ::_exit(0);  // let go, or the owner is gone
    if (in.tag == KEEP) {
      int handles[UnnamedKeeper::MOST_AT_ONCE];
      size_t count = 0;
      in.carried(handles, &count);
      for (size_t i = 0; i < count; ++i)
        if (end < room)
          store[end++] = handles[i];
        else
          ::close(handles[i]);
    } else if (in.tag == GIVE) {
      const size_t count = end - first < MOST_BACK ? end - first : MOST_BACK;
      HandleMessage<MOST_BACK> out;
      out.tag = BACK;
      out.carry(store + first, count);
      if (send_message(socket, &out.header) < 0) ::_exit(0);
      for (size_t i = 0; i < count; ++i) ::close(store[first + i]);
      first += count;
    }
  }
}

}  // namespace

std::unique_ptr<UnnamedKeeper> UnnamedKeeper::start(size_t most) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return nullptr;
  size_t room = limit.rlim_cur == RLIM_INFINITY ? most
                : limit.rlim_cur > 2 * KEPT_FREE ? static_cast<size_t>(limit.rlim_cur - KEPT_FREE)
                                                 : 0;
  if (room > most) room = most;
  if (room == 0) return nullptr;
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  std::vector<int> store;
  try {
    store.resize(room);
  } catch (const std::bad_alloc&) {
    ::close(ends[0]);
    ::close(ends[1]);
    return nullptr;
  }
  // Forked twice, so that the keeper is nobody's child here: it is never
  // waited for, and it leaves nothing behind when it ends on its own.
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t keeper = ::fork();
    if (keeper == 0) keep(ends[1], store.data(), room);
    ::_exit(keeper < 0 ? 1 : 0);
  }
  ::close(ends[1]);
  int status = 0;
  pid_t waited = -1;
  if (middle > 0)
    while ((waited = ::waitpid(middle, &status, 0)) < 0 && errno == EINTR) {
    }
  if (waited != middle || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::close(ends[0]);
    return nullptr;
  }
  return std::unique_ptr<UnnamedKeeper>(new UnnamedKeeper(ends[0], room));
}

UnnamedKeeper::~UnnamedKeeper() {
  for (size_t i = back_next_; i < back_.size(); ++i) ::close(back_[i]);
  // A keeper that still holds files is waited for, until its end of the
  // socket closes as it ends, so that what it held is let go by then.
  if (held_ > 0 && ::shutdown(socket_, SHUT_WR) == 0) {
    char c;
    for (;;) {
      const ssize_t got = ::recv(socket_, &c, 1, 0);
      if (got == 0 || (got < 0 && errno != EINTR)) break;
    }
  }
  ::close(socket_);
}

bool UnnamedKeeper::hand_over(const FileHandle* handles, size_t count) {
  if (count == 0) return true;
  if (count > MOST_AT_ONCE || count > room_) return false;
  HandleMessage<MOST_AT_ONCE> out;
  out.tag = KEEP;
  out.carry(handles, count);
  if (send_message(socket_, &out.header) != 1) return false;
  for (size_t i = 0; i < count; ++i) ::close(handles[i]);
  room_ -= count;
  held_ += count;
  return true;
}

FileHandle UnnamedKeeper::give_back() {
  if (back_next_ == back_.size()) {
    back_.clear();
    back_next_ = 0;
    if (held_ == 0) return NO_FILE;
    HandleMessage<1> ask;
    ask.tag = GIVE;
    ask.carry(nullptr, 0);
    if (send_message(socket_, &ask.header) != 1) return NO_FILE;
    HandleMessage<MOST_BACK> in;
    const ssize_t got = receive_message(socket_, &in.header);
    int handles[MOST_BACK];
    size_t count = 0;
    const bool whole = got == 1 && in.tag == BACK && in.carried(handles, &count);
    if (!whole || count == 0) {
      for (size_t i = 0; i < count; ++i) ::close(handles[i]);
      held_ = 0;
      return NO_FILE;
    }
    back_.assign(handles, handles + count);
    held_ -= count < held_ ? count : held_;
  }
  return back_[back_next_++];
}
