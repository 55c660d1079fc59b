/*
 * Multiplexes a child's stdout, stderr and exit and a cancel request with poll, splitting output
 * into line events queued in ready_, while next() blocks until one is queued. The pidfd is polled
 * only after both pipes reach end of file, so the Terminated event comes after all output. Reaping
 * happens under the ChildState mutex shared with the kill handle.
 */
#include "shell/platform/linux/child_event_reader.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace tw::shell {
namespace {

// Turns a failed descriptor-creating call into std::system_error carrying errno.
UniqueFd checked(int fd, const char* what) {
  if (fd < 0) throw std::system_error(errno, std::generic_category(), what);
  return UniqueFd(fd);
}

// glibc 2.36 declares pidfd_open without C linkage for C++; call it directly.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// Exit code only for a normal exit, signal only for a kill by signal; the other stays empty.
ChildEvent terminated_event(int status) {
  ChildEvent event{ChildEvent::Kind::Terminated, {}, {}, {}};
  if (WIFEXITED(status)) event.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) event.exit_signal = WTERMSIG(status);
  return event;
}

}  // namespace

ChildEventReader::ChildEventReader(std::shared_ptr<ChildState> state, UniqueFd out, UniqueFd err)
    : state_(std::move(state)),
      out_{std::move(out), {}, ChildEvent::Kind::Stdout},
      err_{std::move(err), {}, ChildEvent::Kind::Stderr},
      exit_fd_(checked(open_pidfd(state_->pid), "pidfd_open")),
      cancel_fd_(checked(eventfd(0, EFD_CLOEXEC), "eventfd")) {}

void ChildEventReader::cancel() {
  const std::uint64_t one = 1;
  (void)!::write(cancel_fd_.get(), &one, sizeof one);
}

std::optional<ChildEvent> ChildEventReader::next() {
  while (ready_.empty() && !finished_) {
    std::vector<pollfd> watched{{cancel_fd_.get(), POLLIN, 0}};
    for (Stream* stream : {&out_, &err_}) {
      if (stream->fd) watched.push_back({stream->fd.get(), POLLIN, 0});
    }
    // watched[0] is the cancel eventfd, so more than one entry means a pipe is still open.
    const bool pipes_open = watched.size() > 1;
    // Once both pipes are closed only the exit is left to wait for.
    if (!pipes_open) watched.push_back({exit_fd_.get(), POLLIN, 0});
    if (::poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ready_.push_back({ChildEvent::Kind::Error, std::strerror(errno), {}, {}});
      finished_ = true;
      break;
    }
    // Cancellation wins over data polled in the same round; the eventfd is never drained, so later
    // polls also end here.
    if (watched[0].revents) return std::nullopt;
    for (Stream* stream : {&out_, &err_}) {
      for (const auto& entry : watched) {
        if (stream->fd && entry.fd == stream->fd.get() && entry.revents) read_from(*stream);
      }
    }
    // With both pipes closed, the pidfd was pushed last.
    if (!pipes_open && watched.back().revents) wait_for_exit();
  }
  if (ready_.empty()) return std::nullopt;
  ChildEvent event = std::move(ready_.front());
  ready_.pop_front();
  return event;
}

void ChildEventReader::read_from(Stream& stream) {
  char buffer[8192];
  ssize_t count = ::read(stream.fd.get(), buffer, sizeof buffer);
  if (count < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    ready_.push_back({ChildEvent::Kind::Error, std::strerror(errno), {}, {}});
    // A read error then ends the stream as end of file does.
    count = 0;
  }
  if (count == 0) {
    // A last line without a newline is still delivered: "ab\ncd" followed by end of file gives
    // "ab", then "cd".
    if (!stream.partial.empty()) ready_.push_back({stream.kind, std::move(stream.partial), {}, {}});
    stream.partial.clear();
    stream.fd.reset();
    return;
  }
  stream.partial.append(buffer, static_cast<size_t>(count));
  size_t newline;
  while ((newline = stream.partial.find('\n')) != std::string::npos) {
    ready_.push_back({stream.kind, stream.partial.substr(0, newline), {}, {}});
    stream.partial.erase(0, newline + 1);
  }
}

void ChildEventReader::wait_for_exit() {
  std::lock_guard lock(state_->mutex);
  int status = 0;
  // The pidfd was readable, so the child has exited and waitpid does not block; reaped is set
  // under the mutex even on failure, so kill() never signals this pid again.
  if (::waitpid(state_->pid, &status, 0) == state_->pid) {
    ready_.push_back(terminated_event(status));
  } else {
    ready_.push_back({ChildEvent::Kind::Error, std::strerror(errno), {}, {}});
  }
  state_->reaped = true;
  finished_ = true;
}

}  // namespace tw::shell
