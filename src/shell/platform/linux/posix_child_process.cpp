/*
 * Spawns processes with fork and execve. argv and the environment are built before the fork; the
 * child wires pipes to its standard streams and makes only async-signal-safe calls; a
 * close-on-exec report pipe carries execve's errno back so the parent can throw. A spawned child
 * yields a ChildEventReader and a PosixChildHandle that share one ChildState. Detached programs go
 * through an intermediate process in a new session.
 */
#include "shell/platform/linux/posix_child_process.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <system_error>

#include "common/app_identity.h"
#include "shell/platform/linux/child_event_reader.h"
#include "shell/platform/linux/child_state.h"
#include "shell/platform/linux/unique_fd.h"

extern char** environ;

namespace fs = std::filesystem;

namespace tw::shell {
namespace {

struct Pipe {
  UniqueFd read_end, write_end;
};

// O_CLOEXEC on both ends: only the ends a child dup2s onto 0, 1 or 2 survive its exec.
Pipe make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The shell's environment with the record's variables added or replaced.
std::vector<std::string> child_environment(const LaunchRecord& record) {
  std::set<std::string> replaced;
  for (const auto& [name, value] : record.env) replaced.insert(name);
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    // The name is the text before '='; for example, PATH=/bin and HOME=/h with a record setting
    // PATH=/x give HOME=/h, PATH=/x.
    if (!replaced.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : record.env) entries.push_back(name + "=" + value);
  return entries;
}

// The pointers alias the strings' buffers, so `texts` must outlive them unchanged; building them
// before the fork keeps allocation out of the child.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Between fork and exec, here and below: only async-signal-safe calls. Signals
// as a new process has them, descriptors of other libraries left behind, then
// the program; its errno goes to `report_fd` when it cannot start.
[[noreturn]] void exec_program(const char* program, char* const* argv, char* const* envp,
                               int report_fd, unsigned first_private_fd = 3) {
  // A blocked signal mask and an ignored SIGPIPE both survive exec, so both are reset here.
  sigset_t all;
  ::sigemptyset(&all);
  ::sigprocmask(SIG_SETMASK, &all, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  // Descriptors that other libraries opened without O_CLOEXEC stay with the shell.
  ::close_range(first_private_fd, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(program, argv, envp);
  // Reached only when execve fails; on success the close-on-exec report pipe simply closes.
  const int failure = errno;
  (void)!::write(report_fd, &failure, sizeof failure);
  ::_exit(127);
}

// Puts `socket` at kInheritedListenFd, open across exec; moves the report pipe
// out of the way first should it sit there. Returns the report pipe's descriptor.
int place_inherited_socket(int socket, int report_fd) {
  // dup2 onto the target would close the report pipe, so the pipe first moves above the target,
  // still close-on-exec.
  if (report_fd == kInheritedListenFd) {
    report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, kInheritedListenFd + 1);
    if (report_fd < 0) ::_exit(127);
  }
  // A socket already at the target only loses close-on-exec; otherwise dup2 copies it there
  // without the flag.
  const bool placed = socket == kInheritedListenFd
                          ? ::fcntl(socket, F_SETFD, 0) == 0
                          : ::dup2(socket, kInheritedListenFd) == kInheritedListenFd;
  if (!placed) ::_exit(127);
  return report_fd;
}

[[noreturn]] void exec_child(const char* program, char* const* argv, char* const* envp,
                             const Pipe& in, const Pipe& out, const Pipe& err, int report_fd,
                             int inherited_socket, pid_t parent) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, the death signal would never come, so the child
  // ends now.
  if (::getppid() != parent) ::_exit(127);
  if (::dup2(in.read_end.get(), 0) < 0 || ::dup2(out.write_end.get(), 1) < 0 ||
      ::dup2(err.write_end.get(), 2) < 0) {
    ::_exit(127);
  }
  if (inherited_socket < 0) exec_program(program, argv, envp, report_fd);
  report_fd = place_inherited_socket(inherited_socket, report_fd);
  exec_program(program, argv, envp, report_fd, kInheritedListenFd + 1);
}

// A new session, so the process is nobody's child once the intermediate process
// has ended.
[[noreturn]] void exec_detached(const char* program, char* const* argv, int report_fd) {
  ::setsid();
  const pid_t pid = ::fork();
  // The intermediate exits at once (127 when its fork failed), so the grandchild is no longer the
  // shell's child.
  if (pid != 0) ::_exit(pid < 0 ? 127 : 0);
  exec_program(program, argv, environ, report_fd);
}

// The errno that a child wrote before exiting, or 0 when the pipe closed on exec.
int read_exec_failure(const UniqueFd& report) {
  int exec_errno = 0;
  ssize_t got;
  do {
    got = ::read(report.get(), &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  return got == sizeof exec_errno ? exec_errno : 0;
}

class PosixChildHandle : public ChildHandle {
 public:
  PosixChildHandle(std::shared_ptr<ChildState> state, UniqueFd stdin_fd)
      : state_(std::move(state)), stdin_(std::move(stdin_fd)) {}

  bool kill() override {
    std::lock_guard lock(state_->mutex);
    // Under the mutex, so the pid cannot be reaped and reused between the check and the kill.
    return !state_->reaped && ::kill(state_->pid, SIGKILL) == 0;
  }

 private:
  std::shared_ptr<ChildState> state_;
  // While this stays open, the child's reads from stdin wait instead of hitting end of file.
  UniqueFd stdin_;  // held open, never written
};

}  // namespace

fs::path running_executable() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the running executable: " + ec.message());
  return self;
}

fs::path PosixChildProcess::resolve_sidecar(const std::string& name) {
  fs::path program = executable_dir_ / name;
  std::error_code ec;
  // Errors from the check are swallowed and count as not found; X_OK asks whether this process may
  // execute the file.
  if (!fs::is_regular_file(program, ec) || ::access(program.c_str(), X_OK) != 0) {
    throw std::runtime_error("executable not found: " + program.string());
  }
  return program;
}

SpawnedChild PosixChildProcess::spawn(const LaunchRecord& record) {
  std::vector<std::string> arg_texts{record.program.string()};
  arg_texts.insert(arg_texts.end(), record.args.begin(), record.args.end());
  std::vector<std::string> env_texts = child_environment(record);
  std::vector<char*> argv = null_terminated(arg_texts);
  std::vector<char*> envp = null_terminated(env_texts);

  Pipe in = make_pipe(), out = make_pipe(), err = make_pipe(), report = make_pipe();
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    exec_child(record.program.c_str(), argv.data(), envp.data(), in, out, err,
               report.write_end.get(), record.inherited_socket, parent);
  }

  // Closing the parent's write end lets the read below end at end of file once the child has
  // exec'd.
  report.write_end.reset();
  if (int exec_errno = read_exec_failure(report.read_end)) {
    ::waitpid(pid, nullptr, 0);
    throw std::system_error(exec_errno, std::generic_category(), "exec " + record.program.string());
  }

  // The parent's copies of the child-side pipe ends close when the Pipes go out of scope, so the
  // reader sees end of file once the child closes its own.
  auto state = std::make_shared<ChildState>();
  state->pid = pid;
  SpawnedChild child;
  child.events =
      std::make_unique<ChildEventReader>(state, std::move(out.read_end), std::move(err.read_end));
  child.handle = std::make_unique<PosixChildHandle>(state, std::move(in.write_end));
  return child;
}

void PosixChildProcess::start_detached(const fs::path& program) {
  std::vector<std::string> arg_texts{program.string()};
  std::vector<char*> argv = null_terminated(arg_texts);
  Pipe report = make_pipe();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) exec_detached(program.c_str(), argv.data(), report.write_end.get());
  report.write_end.reset();
  ::waitpid(pid, nullptr, 0);
  if (int exec_errno = read_exec_failure(report.read_end)) {
    throw std::system_error(exec_errno, std::generic_category(), "exec " + program.string());
  }
}

}  // namespace tw::shell
