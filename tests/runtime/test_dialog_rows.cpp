// Message dialogs through the host's dialog callback and the dialog option structure.
#include <string>
#include <vector>

#include "runtime/runtime_fixture.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"

namespace {

struct DialogHost {
  int answer = 1;
  int64_t idleStateSeen = -1;
  TV_struct* tv = nullptr;
  int64_t id = -1;
  std::vector<std::string> shown;  // "title|prompt|cancel|okDefault"

  static int Show(const char* title, int64_t titleLength, const char* prompt, int64_t promptLength, char* text,
                  int64_t capacity, int64_t*, int withCancel, int okDefault, void* data) {
    auto* self = static_cast<DialogHost*>(data);
    self->shown.push_back(std::string(title, size_t(titleLength)) + "|" + std::string(prompt, size_t(promptLength)) +
                          "|" + std::to_string(withCancel) + "|" + std::to_string(okDefault) +
                          (text || capacity ? "|text" : ""));
    if (TVInstance* inst = TVGetInstance(self->tv, self->id)) self->idleStateSeen = inst->idleState;
    return self->answer;
  }
};

struct DialogTest : ::testing::Test {
  TVTestBlock b;
  DialogHost host;
  int64_t id = -1;

  void SetUp() override {
    ASSERT_EQ(b.Start(4 << 20), 0);
    ASSERT_EQ(b.Load("title \"D\"\n", &id), 0) << b.host.err;
    TVInitFnUserData(&b.tv->fnUserData, id, b.tv, false);
    host.tv = b.tv;
    host.id = id;
  }
  std::string Out(const std::string& command) {
    b.host.out.clear();
    const int code = b.Command(command);
    return code ? "#" + std::to_string(code) : b.host.out;
  }
};

TEST_F(DialogTest, MessagesAndTheirAnswer) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  struct Case {
    const char* command;
    int answer;
    const char* out;
    const char* shown;
  };
  const Case cases[] = {
      {"dialog('Saved')", 1, "", "|Saved|0|1"},
      {"ok = dialog('Go on?'); fprintf('%d', ok)", 1, "1", "|Go on?|1|1"},
      {"ok = dialog('Go on?'); fprintf('%d', ok)", 0, "0", "|Go on?|1|1"},
      {"dialog(dialogset('Title', 'T', 'Prompt', 'P'))", 1, "", "T|P|0|1"},
      {"ok = dialog(dialogset('Title', 'T', 'OKIsDefault', false)); fprintf('%d', ok)", 1, "1", "T||1|0"},
  };
  for (const Case& k : cases) {
    host.shown.clear();
    host.answer = k.answer;
    EXPECT_EQ(Out(k.command), k.out) << k.command;
    EXPECT_EQ(host.shown, std::vector<std::string>{k.shown}) << k.command;
  }
}

TEST_F(DialogTest, IdleProcessingPausesWhileTheDialogIsOpen) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  TVGetInstance(b.tv, id)->idleState = 2;
  EXPECT_EQ(Out("dialog('x')"), "");
  EXPECT_EQ(host.idleStateSeen, 0);
  EXPECT_EQ(TVGetInstance(b.tv, id)->idleState, 2);
}

TEST_F(DialogTest, WithoutHostTheMessageCountsAsCancel) {
  EXPECT_EQ(Out("ok = dialog('x'); fprintf('%d', ok)"), "0");
  EXPECT_EQ(Out("dialog('x')"), "");
}

TEST_F(DialogTest, Errors) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  const struct {
    const char* command;
    int code;
  } cases[] = {
      {"[a, b] = dialog('x')", 126},
      {"dialog(3)", 47},
      {"dialog({1})", 47},
      {"dialog(struct('Title', 3))", 47},
      {"dialog(dialogset('Title', 3))", 47},
      {"dialog('Edit', 1)", 121},  // editing values is not built yet
      {"dialogset('Colour', 1)", 109},
  };
  for (const auto& k : cases) EXPECT_EQ(Out(k.command), "#" + std::to_string(k.code)) << k.command;
  EXPECT_TRUE(host.shown.empty());
}

// Dialogs are no rows of the trusted group: sandboxed code may not open them; the built-ins beside them it may.
TEST_F(DialogTest, SandboxedCodeOpensNoDialog) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  EXPECT_EQ(Out("sandbox('dialog(''x'')')"), "#403");
  EXPECT_EQ(Out("sandbox('s = dialogset;')"), "#403");
  EXPECT_TRUE(host.shown.empty());
  EXPECT_EQ(Out("sandbox('fprintf(''%d'', tvcurrentinstance)')"), std::to_string(id));
}

TEST_F(DialogTest, OptionStructure) {
  EXPECT_EQ(Out("s = dialogset; f = fieldnames(s); fprintf('%s ', f{:}); fprintf('%g', s.NPrec)"),
            "NPrec Prompt Title 15");
  EXPECT_EQ(Out("s = dialogset('SingleLine', true, 'NPrec', 4); fprintf('%d %g', s.SingleLine, s.NPrec)"), "1 4");
}

}  // namespace
