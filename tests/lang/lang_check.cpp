// Runs zia on one source file and checks what it writes (standard output, then standard error) against the
// expected file, and its exit status against the expected one.
//   zia_lang_check ZIA SOURCE EXPECTED STATUS [zia options...]
// Or several configurations of the same source, each against its own expected file:
//   zia_lang_check ZIA SOURCE STATUS --config EXPECTED [zia options...] [--config EXPECTED [zia options...]]...
// The
// configurations run in one zia process, each in a fresh engine with its own output (zia --session); when the
// process ends before the last one (a crash, or a program that quits), the rest run each in a process of its own.
// Every configuration is checked and reported by its options.
// Libraries of the tests are found through the search path, in lib/ beside the sources.
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace {

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// The whole contents of a descriptor opened on an anonymous file.
std::string ReadBack(int fd) {
  std::string text;
  char buffer[1 << 14];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  return text;
}

struct Config {
  std::string expectedPath;
  std::vector<std::string> options;
};

// What one configuration wrote and how it ended.
struct Outcome {
  std::string output;      // standard output, then standard error
  bool exited = false;     // else killed by a signal
  int code = 0;            // exit status, or the signal
};

// Anonymous files rather than pipes: the child never blocks on a full pipe, and one read suffices. They are
// inherited by zia under the same numbers.
int AnonymousFile(const char* name) {
  const int fd = memfd_create(name, 0);
  if (fd < 0) {
    std::perror("memfd_create");
    std::exit(2);
  }
  return fd;
}

// Runs zia with `args` (after the program name), with `actions` applied; the wait status, exits on failure.
int Spawn(const std::string& zia, std::vector<std::string> args, const posix_spawn_file_actions_t* actions) {
  args.insert(args.begin(), zia);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int e = posix_spawn(&pid, zia.c_str(), actions, nullptr, argv.data(), environ)) {
    std::fprintf(stderr, "cannot run %s: error %d\n", zia.c_str(), e);
    std::exit(2);
  }
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) {
    std::perror("waitpid");
    std::exit(2);
  }
  return wstatus;
}

void SetEnd(Outcome* o, int wstatus) {
  o->exited = WIFEXITED(wstatus);
  o->code = o->exited ? WEXITSTATUS(wstatus) : WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : -1;
}

// One configuration in a process of its own, its output on the standard descriptors.
Outcome RunAlone(const std::string& zia, const std::string& source, const std::string& libPath, const Config& c) {
  const int out = AnonymousFile("stdout"), err = AnonymousFile("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"--path", libPath, source});
  Outcome o;
  SetEnd(&o, Spawn(zia, args, &actions));
  posix_spawn_file_actions_destroy(&actions);
  o.output = ReadBack(out) + ReadBack(err);
  close(out);
  close(err);
  return o;
}

// Every configuration in one process, each in a fresh engine; those the process did not reach run alone.
std::vector<Outcome> RunTogether(const std::string& zia, const std::string& source, const std::string& libPath,
                                 const std::vector<Config>& configs) {
  const int statusFd = AnonymousFile("status");
  std::vector<int> fds;
  std::vector<std::string> args = {"--path", libPath, "--status-fd", std::to_string(statusFd)};
  for (const Config& c : configs) {
    const int out = AnonymousFile("stdout"), err = AnonymousFile("stderr");
    fds.insert(fds.end(), {out, err});
    args.insert(args.end(), {"--session", std::to_string(out), std::to_string(err)});
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(source);
  }
  const int wstatus = Spawn(zia, args, nullptr);
  // A line per finished session: its exit status.
  std::istringstream statuses(ReadBack(statusFd));
  close(statusFd);
  std::vector<Outcome> outcomes(configs.size());
  size_t done = 0;
  for (int code; done < configs.size() && statuses >> code; ++done) {
    outcomes[done].exited = true;
    outcomes[done].code = code;
  }
  // The process ended during the next session: its end is that session's.
  if (done < configs.size()) SetEnd(&outcomes[done], wstatus);
  for (size_t i = 0; i < configs.size(); ++i) {
    if (i > done) {
      outcomes[i] = RunAlone(zia, source, libPath, configs[i]);
    } else {
      outcomes[i].output = ReadBack(fds[2 * i]) + ReadBack(fds[2 * i + 1]);
    }
    close(fds[2 * i]);
    close(fds[2 * i + 1]);
  }
  return outcomes;
}

// zia names the source as it was given, "PATH:LINE: message"; the transcripts name it by its file name alone, so
// that they do not depend on where the tree lies.
std::string WithFileName(std::string output, const std::string& source) {
  const std::string given = source + ":", shown = source.substr(source.find_last_of('/') + 1) + ":";
  if (given == shown) return output;
  for (size_t at = 0; (at = output.find(given, at)) != std::string::npos; at += shown.size())
    output.replace(at, given.size(), shown);
  return output;
}

// Compares one configuration's outcome with what is expected; true when it matches, else reports why.
bool Check(const std::string& source, const Config& c, int expectedStatus, Outcome o) {
  o.output = WithFileName(std::move(o.output), source);
  std::string expected;
  if (!ReadFile(c.expectedPath, &expected)) {
    std::printf("cannot read %s\n", c.expectedPath.c_str());
    return false;
  }
  const std::string status =
      (o.exited ? "exit status " : "killed by signal ") + std::to_string(o.code);
  const bool statusOk = o.exited && o.code == expectedStatus;
  if (o.output == expected && statusOk) return true;

  std::string options;
  for (const std::string& a : c.options) options += " " + a;
  if (!statusOk)
    std::printf("%s%s: %s, expected %d\n", source.c_str(), options.c_str(), status.c_str(), expectedStatus);
  if (o.output != expected) {
    std::printf("output of %s%s differs (%s)\n--- expected\n%s\n--- actual\n%s\n", source.c_str(), options.c_str(),
                status.c_str(), expected.c_str(), o.output.c_str());
    // The first differing line, so that a long transcript need not be compared by eye.
    size_t at = 0, line = 1;
    while (at < expected.size() && at < o.output.size() && expected[at] == o.output[at]) line += expected[at++] == '\n';
    std::printf("--- first difference on line %zu\n", line);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool several = argc >= 6 && std::string(argv[4]) == "--config";
  if (argc < 5) {
    std::fprintf(stderr,
                 "usage: zia_lang_check ZIA SOURCE EXPECTED STATUS [zia options...]\n"
                 "       zia_lang_check ZIA SOURCE STATUS --config EXPECTED [zia options...] [--config ...]...\n");
    return 2;
  }
  const std::string zia = argv[1], source = argv[2];
  const std::string dir = source.substr(0, source.find_last_of('/') + 1);
  const std::string libPath = (dir.empty() ? std::string(".") : dir) + "/lib";

  int expectedStatus = 0;
  std::vector<Config> configs;
  if (several) {
    expectedStatus = std::atoi(argv[3]);
    for (int i = 4; i < argc; ++i) {
      if (std::string(argv[i]) != "--config") {
        configs.back().options.push_back(argv[i]);
      } else if (i + 1 < argc) {
        configs.push_back({argv[++i], {}});
      } else {
        std::fprintf(stderr, "zia_lang_check: --config needs an expected file\n");
        return 2;
      }
    }
  } else {
    expectedStatus = std::atoi(argv[4]);
    configs.push_back({argv[3], std::vector<std::string>(argv + 5, argv + argc)});
  }

  const std::vector<Outcome> outcomes = configs.size() == 1
                                            ? std::vector<Outcome>{RunAlone(zia, source, libPath, configs[0])}
                                            : RunTogether(zia, source, libPath, configs);
  bool ok = true;
  for (size_t i = 0; i < configs.size(); ++i) ok = Check(source, configs[i], expectedStatus, outcomes[i]) && ok;
  return ok ? 0 : 1;
}
