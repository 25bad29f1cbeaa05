// The application's start from its command line: usage and refused options, a start that opens no window, and
// the file the command line names (a state, a document text, a broken document, a file that is neither).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app_fixture.h"
#include "engine/zia_context.h"
#include "runtime/tv_runtime.h"
#include "bridge_fixture.h"
#include "shell/app_start.h"
#include "shell/base_bundle.h"

namespace {

struct StartFixture : AppFixture {
  // A file in the temporary folder.
  QString Write(const char* name, const QByteArray& bytes) {
    QFile file(dir.filePath(QString::fromUtf8(name)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }
  TVStartOutcome Run(QStringList arguments) {
    controller.reset();
    arguments.prepend(QStringLiteral("tarvolin"));
    return TVStartApplication(arguments, dir.filePath("bin"), controller, store.get());
  }
};

TEST_F(StartFixture, HelpAndRefusedCommandLinesEndBeforeTheStart) {
  const QString usage = QString::fromUtf8(TVStartUsage);
  const struct {
    QStringList arguments;
    int status;
    const char* error;  // in standard error; null: the usage on standard output
  } cases[] = {
      {{"--help"}, 0, nullptr},
      {{"-h", "--bogus"}, 2, "unknown option --bogus"},
      {{"--bogus"}, 2, "unknown option --bogus"},
      {{"a.tv", "b.tv"}, 2, "one file at most"},
      {{"--state"}, 2, "--state needs a path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const TVStartOutcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_EQ(controller, nullptr);
    EXPECT_TRUE(alerts.empty());
    if (c.error) {
      EXPECT_TRUE(outcome.standardOutput.isEmpty());
      EXPECT_EQ(outcome.standardError, QStringLiteral("tarvolin: %1\n").arg(QString::fromUtf8(c.error)) + usage);
    } else {
      EXPECT_EQ(outcome.standardOutput, usage);
      EXPECT_TRUE(outcome.standardError.isEmpty());
    }
  }
}

TEST_F(StartFixture, TheFileNamedOnTheCommandLineOpensAfterTheStart) {
  const QString built = BuiltBundle().root;
  const QByteArray state = QByteArray::fromStdString(ReadText(BuiltBundle().statePath()));
  const QString doc =
      Write("doc.tv", "title \"Named\"\nvariable x\ninit x = 1\nfigure \"A\"\ndraw plot(1:3, [x 2 3])\n");
  const QString broken = Write("broken.tv", "title \"Broken\"\nvariable x\ninit x = (\nfigure \"A\"\n");
  const QString junk = Write("junk.bin", QByteArray("\x01\x02 no state\n", 12));
  const QString damaged = Write("damaged", state.left(state.size() / 2));
  const QString plain = Write("plain", StateOf("tilte \"Typo\"\nx = 1;\n"));
  const QString typo = Write("typo.tv", "titel \"A typo\"\nvariable x\ninit x = 1\n");
  const QString gone = dir.filePath("gone");
  const struct {
    QStringList arguments;
    int status;
    const char* title;  // of the main window; null: none is open
    const char* alert;  // the title of the one alert; null: none
    const char* says;   // in the alert's text and informative text
  } cases[] = {
      {{"--bundle", built}, -1, "Damped oscillation", nullptr, nullptr},
      {{"--bundle", built, doc}, -1, "Named", nullptr, nullptr},
      {{"--bundle", built, built}, -1, "Damped oscillation", nullptr, nullptr},
      // A file that does not open ends the start after its alert, with no other document in its place; a
      // broken document's error names its line.
      {{"--bundle", built, broken}, 1, nullptr, TVController::kLoadErrorTitle, "broken.tv:3:"},
      {{"--bundle", built, junk}, 1, nullptr, TVController::kOpenStateErrorTitle,
       "neither a saved state nor a document"},
      {{"--bundle", built, damaged}, 1, nullptr, TVController::kOpenStateErrorTitle,
       "is damaged (the file is cut short, or its end is damaged)"},
      {{"--bundle", built, typo}, 1, nullptr, TVController::kLoadErrorTitle,
       "typo.tv:1: Unknown variable or function 'titel'"},
      {{"--bundle", built, "nosuch.tv"}, 1, nullptr, TVController::kLoadErrorTitle, "nosuch.tv was not found"},
      {{"--bundle", built, gone}, 1, nullptr, TVController::kOpenStateErrorTitle, "gone was not found"},
      // A start that opens no window ends after its alert.
      {{"--bundle", built, "--state", gone}, 1, nullptr, TVController::kRestoreErrorTitle, "gone"},
      {{"--bundle", built, "--state", damaged}, 1, nullptr, TVController::kRestoreErrorTitle,
       "is damaged (the file is cut short, or its end is damaged)"},
      {{"--bundle", built, "--state", plain}, 1, nullptr, TVController::kNoDocumentTitle, "plain"},
      {{"--bundle", dir.filePath("nothing")}, 1, nullptr, TVController::kRestoreErrorTitle, "state"},
      // A document opened after a failed start is the window.
      {{"--bundle", built, "--state", gone, doc}, -1, "Named", TVController::kRestoreErrorTitle, "gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    alerts.clear();
    StreamCapture err(2);
    const TVStartOutcome outcome = Run(c.arguments);
    const QString errors = QString::fromLocal8Bit(err.Finish());
    EXPECT_EQ(outcome.exitStatus, c.status);
    EXPECT_TRUE(outcome.standardOutput.isEmpty());
    ASSERT_NE(controller, nullptr);
    if (c.title) {
      ASSERT_NE(controller->mainWindow(), nullptr);
      EXPECT_EQ(controller->mainWindow()->windowTitle(), QString::fromUtf8(c.title) + TVFigWinObjC::kTitleSuffix);
    } else {
      EXPECT_TRUE(TVFigWinObjC::arrayOfWindows().isEmpty());
    }
    if (c.alert) {
      ASSERT_EQ(alerts.size(), 1u);
      EXPECT_EQ(alerts[0].title, QString::fromUtf8(c.alert));
      const QString said = alerts[0].text + QLatin1Char('\n') + alerts[0].informative;
      EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << said.toStdString();
      // A user who started it from a terminal reads the alert there too.
      EXPECT_EQ(errors.count(QStringLiteral("tarvolin: ") + said + QLatin1Char('\n')), 1) << errors.toStdString();
    } else {
      EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << "\n" << alerts[0].informative.toStdString();
    }
  }
}

// A document whose one function has many statements opens in the application's block, which a load that runs out
// of room grows, starting again from a clean library: no function is taken for one defined twice. Loading
// 60,000 statements (their source kept) takes a block close to the default largest one (64 MiB), which the
// user's setting raises here.
TEST_F(StartFixture, ADocumentWithALongFunctionOpens) {
  const QString built = BuiltBundle().root;
#ifdef __SANITIZE_ADDRESS__
  const int cases[] = {16000, 33000};  // several times slower: the largest runs in the release build
#else
  const int cases[] = {16000, 33000, 60000};
#endif
  for (const int statements : cases) {
    SCOPED_TRACE(statements);
    if (statements > 50000) store->setValue("MemMax", static_cast<qlonglong>(256) << 20);
    QByteArray text = "title \"Long\"\nvariable x\nfunctions {@\nfunction r = big(a)\n  r = 0;\n";
    for (int k = 0; k + 1 < statements; ++k) text += "  r = r + a * " + QByteArray::number(k % 7) + ";\n";
    text += "end\n@}\ninit x = big(1)\nfigure \"Long\"\ndraw plot(1:3, [1 x 3])\n";
    const QString doc = Write("long.tv", text);
    alerts.clear();
    const TVStartOutcome outcome = Run({QStringLiteral("--bundle"), built, doc});
    EXPECT_EQ(outcome.exitStatus, -1);
    EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << "\n" << alerts[0].informative.toStdString();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->mainWindow(), nullptr);
    EXPECT_EQ(controller->mainWindow()->windowTitle(), QStringLiteral("Long") + TVFigWinObjC::kTitleSuffix);
  }
}

// A document too long for a block of 8 MiB is refused naming the memory cap and the preference that raises
// it, not a line of the document (the room runs out wherever the compiler or the check of the state is); with
// the preference raised it opens.
TEST_F(StartFixture, ADocumentBeyondTheMemoryCapIsRefusedNamingTheCap) {
  const QString built = BuiltBundle().root;
#ifdef __SANITIZE_ADDRESS__
  const int cases[] = {100000};  // several times slower: the others run in the release build
#else
  const int cases[] = {80000, 100000, 200000};
#endif
  for (const int statements : cases) {
    SCOPED_TRACE(statements);
    store->setValue("MemMax", static_cast<qlonglong>(8) << 20);
    QByteArray text = "title \"Long\"\nvariable x\nfunctions {@\nfunction r = big(a)\n  r = 0;\n";
    for (int k = 0; k + 1 < statements; ++k) text += "  r = r + a * " + QByteArray::number(k % 7) + ";\n";
    text += "end\n@}\ninit x = big(1)\nfigure \"Long\"\ndraw plot(1:3, [1 x 3])\n";
    const QString doc = Write("long.tv", text);
    alerts.clear();
    TVStartOutcome outcome = Run({QStringLiteral("--bundle"), built, doc});
    EXPECT_EQ(outcome.exitStatus, 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QString::fromUtf8(TVController::kLoadErrorTitle));
    const QString said = alerts[0].text + QLatin1Char('\n') + alerts[0].informative;
    EXPECT_TRUE(said.contains(QStringLiteral("memory cap of 8 MiB"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("\"Maximum memory\" in Preferences"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("long.tv:"))) << said.toStdString();
    if (statements != 100000) continue;
    store->setValue("MemMax", static_cast<qlonglong>(256) << 20);
    alerts.clear();
    outcome = Run({QStringLiteral("--bundle"), built, doc});
    EXPECT_EQ(outcome.exitStatus, -1);
    EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << "\n" << alerts[0].informative.toStdString();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->mainWindow(), nullptr);
    EXPECT_EQ(controller->mainWindow()->windowTitle(), QStringLiteral("Long") + TVFigWinObjC::kTitleSuffix);
  }
}

// The cap in force is "Maximum memory", whatever the state restored at the start records (the built bundle's
// records none, a state written with --max-bytes 16 MiB records that) and on every road a document takes in:
// the command line, File > Open, a state restored from the menu and then File > Open. A
// document whose init makes a 20 MB or a 72 MB value opens at 256 MiB and 1 GiB (a value up to half the cap is
// made where it runs short); each is refused under 16 MiB, naming that cap and the preference that raises it.
TEST_F(StartFixture, DocumentsOpenAndAreRefusedByTheMemoryPreferenceAfterEveryStart) {
  const QString built = BuiltBundle().root;
  const QString small = Write("small.tv",
                              "title \"Cap S\"\nvariable x\ninit x = 7\nfigure \"F\"\ndraw plot(1:3, [x 1 2])\n");
  const QString capped = dir.filePath("capped.state"), uncapped = dir.filePath("uncapped.state");
  for (const auto& [state, option] : {std::pair{capped, std::string(" --max-bytes 16777216")},
                                      std::pair{uncapped, std::string()}}) {
    const std::string command = std::string(TV_WRITESTATE_EXE) + " '" + small.toStdString() + "' '" +
                                state.toStdString() + "'" + option + " > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  struct Doc {
    int side;          // of the ones(side, side) that init makes
    int64_t fromMiB;   // the least preference under which it opens
    QString path;
  };
  Doc docs[] = {{1600, 256, {}}, {3000, 256, {}}};
  for (Doc& d : docs) {
    const QByteArray n = QByteArray::number(d.side);
    d.path = Write(("values" + n + ".tv").constData(),
                   "title \"Cap A\"\nvariable x\ninit x = ones(" + n + ", " + n +
                       ")\nfigure \"F\"\ndraw plot(1:3, [size(x, 1) 1 2])\n");
  }
  enum Road { kCommandLine, kOpenDocument, kMenuRestoreThenOpen };
  const char* const roadNames[] = {"command line", "File > Open", "menu restore, then File > Open"};
  for (const int64_t mib : {16, 256, 1024}) {
    store->setValue("MemMax", static_cast<qlonglong>(mib) << 20);
    for (const Doc& doc : docs)
      for (const QString& startState : {QString(), capped, uncapped})
        for (const Road road : {kCommandLine, kOpenDocument, kMenuRestoreThenOpen}) {
          SCOPED_TRACE(roadNames[road]);
          SCOPED_TRACE(startState.isEmpty() ? std::string("the bundle's state") : startState.toStdString());
          SCOPED_TRACE(doc.side);
          SCOPED_TRACE(mib);
          const bool fits = mib >= doc.fromMiB;
          alerts.clear();
          QStringList arguments{QStringLiteral("--bundle"), built};
          if (!startState.isEmpty()) arguments << QStringLiteral("--state") << startState;
          if (road == kCommandLine) arguments << doc.path;
          StreamCapture out(1);
          const TVStartOutcome outcome = Run(arguments);
          ASSERT_NE(controller, nullptr);
          EXPECT_EQ(controller->tv()->maxSize(), mib << 20);
          int code = 0;
          if (road == kOpenDocument) code = controller->openState(doc.path);
          if (road == kMenuRestoreThenOpen) {
            EXPECT_EQ(controller->openState(capped), 0);
            EXPECT_EQ(controller->tv()->maxSize(), mib << 20);
            code = controller->openState(doc.path);
          }
          out.Finish();
          if (road == kCommandLine) {
            EXPECT_EQ(outcome.exitStatus, fits ? -1 : 1);
          } else {
            EXPECT_EQ(code == 0, fits) << code;
          }
          EXPECT_EQ(controller->tv()->maxSize(), mib << 20);
          if (fits) {
            EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << "\n" << alerts[0].informative.toStdString();
            ASSERT_NE(controller->mainWindow(), nullptr);
            EXPECT_EQ(controller->mainWindow()->windowTitle(), QStringLiteral("Cap A") + TVFigWinObjC::kTitleSuffix);
            continue;
          }
          ASSERT_EQ(alerts.size(), 1u);
          EXPECT_EQ(alerts[0].title, QString::fromUtf8(TVController::kLoadErrorTitle));
          const QString said = alerts[0].text + QLatin1Char('\n') + alerts[0].informative;
          EXPECT_TRUE(said.contains(QStringLiteral("memory cap of %1 MiB").arg(mib))) << said.toStdString();
          EXPECT_TRUE(said.contains(QStringLiteral("\"Maximum memory\" in Preferences"))) << said.toStdString();
        }
  }
}

// A saved state too large for the memory cap is refused with the document's message, naming the cap and the
// preference that raises it, on every way in: --state, a state named as the FILE, File > Open State. A state
// of 2.5 * 10^6 doubles under 16 MiB, one of 4.5 * 10^6 under 32 MiB; the first opens once the cap is raised to
// 64 MiB.
TEST_F(StartFixture, AStateBeyondTheMemoryCapIsRefusedAsADocumentIs) {
  const QString built = BuiltBundle().root;
  struct Case {
    int64_t mib, fitsFromMib;  // 0: not tried
    const char* count;
  };
  for (const Case& c : {Case{16, 64, "2.5e6"}, Case{32, 0, "4.5e6"}}) {
    const QString doc = Write("doubles.tv", "title \"Doubles\"\nvariable x\ninit x = (1:" + QByteArray(c.count) +
                                                ") / 7\nfigure \"F\"\ndraw plot(1:3, [1 numel(x) 2])\n");
    const QString state = dir.filePath("doubles.state");
    const std::string command = std::string(TV_WRITESTATE_EXE) + " '" + doc.toStdString() + "' '" +
                                state.toStdString() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QString expected = QStringLiteral("Not enough memory under the memory cap of %1 MiB (Exhausted resources); "
                                            "\"Maximum memory\" in Preferences raises the cap.")
                                 .arg(c.mib);
    enum Road { kStateOption, kFile, kOpenState };
    for (const int64_t mib : {c.mib, c.fitsFromMib})
      for (const Road road : {kStateOption, kFile, kOpenState}) {
        if (mib == 0) continue;
        SCOPED_TRACE(c.count);
        SCOPED_TRACE(mib);
        SCOPED_TRACE(int(road));
        store->setValue("MemMax", static_cast<qlonglong>(mib) << 20);
        alerts.clear();
        QStringList arguments{QStringLiteral("--bundle"), built};
        if (road == kStateOption) arguments << QStringLiteral("--state") << state;
        if (road == kFile) arguments << state;
        StreamCapture out(1);
        const TVStartOutcome outcome = Run(arguments);
        ASSERT_NE(controller, nullptr);
        const int code = road == kOpenState ? controller->openState(state) : 0;
        out.Finish();
        if (mib == c.fitsFromMib) {
          EXPECT_EQ(code, 0);
          EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << "\n" << alerts[0].informative.toStdString();
          continue;
        }
        if (road == kOpenState) EXPECT_NE(code, 0);
        else EXPECT_EQ(outcome.exitStatus, 1);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].text, expected) << alerts[0].text.toStdString();
      }
  }
}

// A state whose restore handler reads a value of 2.4 MB, restored in the block the state asks for: the
// application checks it in a scratch runtime, then restores it, and the handler runs once, reading the value,
// on --state and on File > Open State.
TEST_F(StartFixture, AStateWhoseRestoreHandlerReadsALargeValueOpensAndRunsItOnce) {
  const QString built = BuiltBundle().root;
  const QString doc = Write("large.tv", "title \"Large\"\nvariable v\ninit v = zeros(1, 300000) + 1\n"
                                        "restore fprintf('restored %d %d\\n', numel(v), sum(v))\n"
                                        "figure \"F\"\ndraw plot(1:3, [1 2 3])\n");
  const QString state = dir.filePath("large.state");
  const std::string command = std::string(TV_WRITESTATE_EXE) + " '" + doc.toStdString() + "' '" +
                              state.toStdString() + "' > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const bool menu : {false, true}) {
    SCOPED_TRACE(menu ? "Open State" : "--state");
    alerts.clear();
    QStringList arguments{QStringLiteral("--bundle"), built};
    if (!menu) arguments << QStringLiteral("--state") << state;
    StreamCapture out(1);
    StreamCapture err(2);
    const TVStartOutcome outcome = Run(arguments);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(outcome.exitStatus, -1);
    EXPECT_EQ(menu ? controller->openState(state) : 0, 0);
    const QString printed = QString::fromStdString(out.Finish());
    const std::string errors = err.Finish();
    EXPECT_EQ(printed.count(QStringLiteral("restored")), 1) << printed.toStdString() << errors;
    EXPECT_TRUE(printed.contains(QStringLiteral("restored 300000 300000\n"))) << printed.toStdString();
    EXPECT_EQ(errors.find("handler"), std::string::npos) << errors;
    EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << "\n" << alerts[0].informative.toStdString();
  }
}

// Saved states whose damage only a user's events would reach (a draw item's counts, an idle handler's code, a
// subplot's handler offset, a subplot's synchronisation group) are refused at the start, naming the check.
TEST_F(StartFixture, StatesDamagedWhereAUserWouldReachAreRefusedAtTheStart) {
  const QString built = BuiltBundle().root;
  const struct {
    const char* file;
    const char* check;
  } cases[] = {
      {"draw_item_count.state", "a handler's inputs"},
      {"idle_handler_end_of_thread.state", "an instruction that does not belong in this kind of code"},
      {"subplot_handler_offset.state", "a subplot's handler offset"},
      {"sync_group_overflow.state", "a subplot's scale synchronisation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    alerts.clear();
    const QString path = QStringLiteral(TV_SAMPLE_DIR "/") + QString::fromUtf8(c.file);
    const TVStartOutcome outcome = Run({QStringLiteral("--bundle"), built, QStringLiteral("--state"), path});
    EXPECT_EQ(outcome.exitStatus, 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QString::fromUtf8(TVController::kRestoreErrorTitle));
    const QString said = alerts[0].text + QLatin1Char('\n') + alerts[0].informative;
    EXPECT_TRUE(said.contains(QStringLiteral("is damaged (%1)").arg(QString::fromUtf8(c.check)))) << said.toStdString();
  }
}

}  // namespace

// What fits does not depend on where the application's block starts: a document keeping a value of two fifths
// of "Maximum memory" opens at 8, 16 and 64 MiB, and one returning a 3.36 MB text up 3,000 calls opens at
// 16 MiB, as tv_writestate makes them; three fifths of the cap is refused naming it.
TEST_F(StartFixture, ValuesOfTwoFifthsOfTheCapOpenAndThreeFifthsAreRefused) {
  const QString built = BuiltBundle().root;
  const QString deep = Write("deep.tv",
                             "title \"Deep\"\nvariable v\nfunctions {@\nfunction r = mk(n, depth)\n"
                             "  if depth > 1\n    r = mk(n, depth - 1);\n    return;\n  end\n"
                             "  r = repmat('ab', 1, ceil(n / 2));\nend\n@}\n"
                             "init v = numel(mk(1677720, 3000))\nfigure \"F\"\ndraw plot(1:3, [v 1 2])\n");
  struct Case {
    int64_t mib;
    int fifths;  // of the cap, the value's bytes
    QString path;
  };
  std::vector<Case> cases;
  for (const int64_t mib : {8, 16, 64})
    for (const int fifths : {2, 3}) {
      const QByteArray n = QByteArray::number((mib << 20) / 5 * fifths / 8);
      cases.push_back({mib, fifths, Write(("kept" + QByteArray::number(mib) + "_" + QByteArray::number(fifths) +
                                           ".tv").constData(),
                                          "title \"Kept\"\nvariable v\ninit v = zeros(1, " + n +
                                              ") + 0.5\nfigure \"F\"\ndraw plot(1:3, [numel(v) 1 2])\n")});
    }
  cases.push_back({16, 0, deep});
  const int64_t retries = ZIAInstructionRetries.load(), restarts = TVHandlerRestarts.load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    store->setValue("MemMax", static_cast<qlonglong>(c.mib) << 20);
    alerts.clear();
    StreamCapture out(1);
    const TVStartOutcome outcome = Run({QStringLiteral("--bundle"), built, c.path});
    out.Finish();
    if (c.fifths == 3) {
      EXPECT_EQ(outcome.exitStatus, 1);
      ASSERT_EQ(alerts.size(), 1u);
      const QString said = alerts[0].text + QLatin1Char('\n') + alerts[0].informative;
      EXPECT_TRUE(said.contains(QStringLiteral("memory cap of %1 MiB").arg(c.mib))) << said.toStdString();
      continue;
    }
    EXPECT_EQ(outcome.exitStatus, -1);
    EXPECT_TRUE(alerts.empty()) << alerts[0].text.toStdString() << "\n" << alerts[0].informative.toStdString();
    ASSERT_NE(controller, nullptr);
    EXPECT_LE(controller->tv()->size(), c.mib << 20);
  }
  // Laid out in spans, nothing was run again on the way.
  EXPECT_EQ(ZIAInstructionRetries.load(), retries);
  EXPECT_EQ(TVHandlerRestarts.load(), restarts);
}
