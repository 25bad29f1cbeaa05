// Runs zia on one source file and checks what it writes (standard output, then standard error) against the
// expected file, and its exit status against the expected one.
//   zia_lang_check ZIA SOURCE EXPECTED STATUS [zia options...]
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: zia_lang_check ZIA SOURCE EXPECTED STATUS [zia options...]\n");
    return 2;
  }
  const std::string zia = argv[1], source = argv[2], expectedPath = argv[3];
  const int expectedStatus = std::atoi(argv[4]);
  const std::string dir = source.substr(0, source.find_last_of('/') + 1);
  const std::string libPath = (dir.empty() ? std::string(".") : dir) + "/lib";

  std::vector<std::string> args = {zia};
  for (int i = 5; i < argc; ++i) args.push_back(argv[i]);
  args.insert(args.end(), {"--path", libPath, source});
  std::vector<char*> argvChild;
  for (std::string& a : args) argvChild.push_back(a.data());
  argvChild.push_back(nullptr);

  // Anonymous files rather than pipes: the child never blocks on a full pipe, and one read suffices.
  const int out = memfd_create("stdout", 0), err = memfd_create("stderr", 0);
  if (out < 0 || err < 0) {
    std::perror("memfd_create");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  pid_t pid = 0;
  if (const int e = posix_spawn(&pid, zia.c_str(), &actions, nullptr, argvChild.data(), environ)) {
    std::fprintf(stderr, "cannot run %s: error %d\n", zia.c_str(), e);
    return 2;
  }
  posix_spawn_file_actions_destroy(&actions);
  int wstatus = 0;
  if (waitpid(pid, &wstatus, 0) != pid) {
    std::perror("waitpid");
    return 2;
  }

  std::string expected;
  if (!ReadFile(expectedPath, &expected)) {
    std::fprintf(stderr, "cannot read %s\n", expectedPath.c_str());
    return 2;
  }
  const std::string actual = ReadBack(out) + ReadBack(err);
  std::string status;
  if (WIFEXITED(wstatus)) status = "exit status " + std::to_string(WEXITSTATUS(wstatus));
  else if (WIFSIGNALED(wstatus)) status = "killed by signal " + std::to_string(WTERMSIG(wstatus));
  const bool statusOk = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == expectedStatus;
  if (actual == expected && statusOk) return 0;

  std::string options;
  for (int i = 5; i < argc; ++i) options += std::string(" ") + argv[i];
  if (!statusOk) std::printf("%s%s: %s, expected %d\n", source.c_str(), options.c_str(), status.c_str(), expectedStatus);
  if (actual != expected) {
    std::printf("output of %s%s differs (%s)\n--- expected\n%s\n--- actual\n%s\n", source.c_str(), options.c_str(),
                status.c_str(), expected.c_str(), actual.c_str());
    // The first differing line, so that a long transcript need not be compared by eye.
    size_t at = 0, line = 1;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) line += expected[at++] == '\n';
    std::printf("--- first difference on line %zu\n", line);
  }
  return 1;
}
