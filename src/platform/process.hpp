#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace tarnel::platform {

namespace detail {
struct LockAccess;  // how the process starter reaches a lock file's descriptor
}  // namespace detail

// A lock file whose locks a child process can carry. A lock belongs to this open file, not to
// the process that took it: a child handed the file (SpawnRequest::lock) holds its locks for as
// long as the child lives, also after the launcher has ended, and they go with the last holder.
// Locks are per slot (one byte of the file each). Two opens of the file are two holders, also
// within one process.
class LockFile {
 public:
  // Opens the file at `path`, creating it (mode 0644) when missing; a link there is refused. Fails
  // with the system's cause.
  static Result<LockFile> open(const std::filesystem::path& path);
  // Opens the file at `path` when it is there (nullopt when it or its folder is not); a link
  // there is refused.
  static Result<std::optional<LockFile>> open_existing(const std::filesystem::path& path);
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Takes `slot` unless another holder has it: false when one has.
  Result<bool> try_take(unsigned slot);
  // Waits until no other holder has `slot`, then takes it.
  Result<void> take(unsigned slot);
  // Whether another holder has `slot` now (nothing is taken).
  Result<bool> taken_elsewhere(unsigned slot) const;
  // This holder lets go; a child that was handed the file keeps the locks.
  void close();

 private:
  friend struct detail::LockAccess;
  explicit LockFile(std::unique_ptr<detail::Descriptor> descriptor);
  std::unique_ptr<detail::Descriptor> descriptor_;
};

// The folders a bare program name is looked up in (`spawn_process` and `find_program` look in the
// launcher's own folder before them).
struct ProgramSearch {
  std::vector<std::filesystem::path> folders;  // absolute, in order

  // The entries of a PATH-style list; empty and relative entries are left out, so the current
  // folder is never searched.
  static ProgramSearch from_path_list(std::string_view list);
  // The system's usual folders, for an environment that names none.
  static ProgramSearch system_default();
};

// The search every spawn and `find_program` use, set once at start-up from the environment
// (the system default until then). Tests set their own.
void set_program_search(ProgramSearch search);
ProgramSearch program_search();

// How one standard stream of a child is connected.
struct Stdio {
  enum class Kind { Null, Pipe, File };
  Kind kind = Kind::Pipe;
  // Kind::File: the child writes into the same open file (two streams given one file share its
  // position). It must stay open until the spawn has returned; a closed one fails the spawn.
  const OutputFile* file = nullptr;
  static Stdio null() { return {Kind::Null, nullptr}; }
  static Stdio pipe() { return {Kind::Pipe, nullptr}; }
  static Stdio to(const OutputFile& file) { return {Kind::File, &file}; }
};

struct SpawnRequest {
  // An absolute or relative path, or a bare name looked up in the launcher's own folder and
  // then in the program search.
  std::string program;
  std::vector<std::string> args;  // without the program itself
  std::optional<std::filesystem::path> working_dir;
  Stdio out = Stdio::pipe();
  Stdio err = Stdio::pipe();
  // A new session: the child outlives the launcher and gets no terminal signals from it.
  bool new_session = true;
  // Handed to the child, which then holds the file's locks for its life; the one descriptor of
  // ours the child inherits. It must stay open until the spawn has returned.
  const LockFile* lock = nullptr;
};

// A started child. Standard input is /dev/null; it inherits no descriptor of ours but its
// standard streams and the lock of its request.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  virtual int pid() const = 0;
  // The read ends of the pipes (a closed stream when not a pipe, or when taken before).
  virtual InputStream take_stdout() = 0;
  virtual InputStream take_stderr() = 0;
  // The exit code once the child has ended (nullopt while it runs): its status, 128 + signal
  // number after a signal, or 1 after kill(). Does not block. Once the child has been reaped the
  // code is kept and answered again. Fails with the system's message.
  virtual Result<std::optional<int>> try_wait() = 0;
  // Blocks until the child has ended.
  virtual Result<int> wait() = 0;
  // SIGKILL to the child; the child then reports exit code 1. A child that has already ended
  // (reaped or not) keeps its own exit code and the call succeeds.
  virtual Result<void> kill() = 0;
};

// Fails with the system's message, "<text> (os error <code>)", or "program not found" for a
// bare name found in none of the folders.
Result<std::unique_ptr<ChildProcess>> spawn_process(const SpawnRequest& request);

// The path that `spawn_process` would run for a bare name, if any.
std::optional<std::filesystem::path> find_program(const std::string& name);

// Starts a viewer (browser, file manager) with the given arguments, not waited for; the child
// is reaped in the background. No shell is involved. A bare name is looked up in the program
// search alone.
Result<void> spawn_detached(const std::string& program, const std::vector<std::string>& args);

// Runs a program to its end (looked up like `spawn_process`), standard input /dev/null, standard
// output and standard error captured together through one pipe (at most 4 MiB kept), or with
// Capture::StderrOnly standard error alone, standard output going to /dev/null. A run past the
// timeout is killed and fails with "timed out after <n> ms".
struct CapturedRun {
  int exit_code = 0;
  std::string output;
};
enum class Capture { Both, StderrOnly };
Result<CapturedRun> run_and_capture(const std::string& program, const std::vector<std::string>& args,
                                    std::chrono::milliseconds timeout,
                                    Capture capture = Capture::Both);

}  // namespace tarnel::platform
