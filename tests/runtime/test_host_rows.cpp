// The host rows of the standard tables: unfilled they pass hooks on and answer "Not supported"; filled they
// reach the shell's functions ahead of the host's own write table.
#include <cstring>
#include <string>

#include "runtime/runtime_fixture.h"
#include "runtime/zia_stdruntime.h"

namespace {

// Stands in for a shell that fills some of the host rows, counting quits and clears and collecting
// what is written to fd 1. One test leaves the rows empty and expects refusals, the other passes
// filled rows in through the start-up tables and checks who received each call.
struct Shell {
  std::string out;
  int quits = 0, clears = 0;
  static int Write(ZIAContext*, int64_t fd, const char* bytes, int64_t length, void* data) {
    // Refusing with this code hands the write to the next table, which is how text for fd 2 still
    // reaches b.host.err.
    if (fd != 1) return ZIA_ERR_NO_FD;
    static_cast<Shell*>(data)->out.append(bytes, size_t(length));
    return 0;
  }
  static int Control(ZIAContext*, int64_t fd, int64_t request, int64_t*, void* data) {
    if (fd != 1 || request != ZIA_IOC_CLEAR) return ZIA_ERR_NO_FD;
    ++static_cast<Shell*>(data)->clears;
    return 0;
  }
  static int Quit(ZIAContext*, int64_t, int64_t, void* data) {
    ++static_cast<Shell*>(data)->quits;
    return 0;
  }
};

struct ClearHostRows {
  // Runs on each way out of a test, a failed ASSERT included, so filled rows don't carry over into
  // the next one.
  ~ClearHostRows() { TVSetHostRows(nullptr); }
};

TEST(HostRows, UnfilledHooksPassOnAndBuiltInsAreNotSupported) {
  ClearHostRows guard;
  TVTestBlock b;
  ASSERT_EQ(b.Start(4 << 20), 0);
  EXPECT_EQ(b.Command("disp(6 * 7)"), 0);
  EXPECT_EQ(b.host.out, "        42\n");
  for (const char* command : {"quit", "p = tvfilepath", "f = getfile('t')", "f = putfile('t', 'n')",
                              "launchurl('file:///')"}) {
    // Emptied for each command, so the message found below comes from this command and not from an
    // earlier one.
    b.host.err.clear();
    EXPECT_EQ(b.Command(command), ZIA_ERR_NOT_SUPPORTED) << command;
    EXPECT_NE(b.host.err.find("Not supported"), std::string::npos) << b.host.err;
  }
}

TEST(HostRows, FilledRowsAnswerFirst) {
  ClearHostRows guard;
  Shell shell;
  static const char kPath[] = "/opt/Tarvolin";
  TVHostRows rows;
  rows.write = &Shell::Write;
  rows.ioControl = &Shell::Control;
  // Write and Control get this pointer back as data and cast it to Shell, as Quit does with
  // quitParameter, so both must point at a Shell.
  rows.hookParameter = &shell;
  rows.quit = &Shell::Quit;
  rows.quitParameter = &shell;
  rows.tvFilePath = kPath;
  rows.tvFilePathLength = int64_t(std::strlen(kPath));
  TVTestBlock b;
  TVStartUpTables tables;
  tables.hostRows = &rows;
  ASSERT_EQ(b.Start(4 << 20, tables), 0);
  // Quit only counts and returns 0, so the command goes on and clc after it still reaches Control.
  EXPECT_EQ(b.Command("fprintf(1, '%s|', tvfilepath); fprintf(2, 'e'); quit; clc"), 0) << b.host.err;
  EXPECT_EQ(shell.out, "/opt/Tarvolin|");
  EXPECT_EQ(b.host.out, "") << "fd 1 taken by the shell's row";
  EXPECT_EQ(b.host.err, "e") << "fd 2 passed on";
  EXPECT_EQ(shell.quits, 1);
  EXPECT_EQ(shell.clears, 1);
  // Still 1000 where this shell gave nothing.
  EXPECT_EQ(b.Command("f = getfile"), ZIA_ERR_NOT_SUPPORTED);
}

}  // namespace
