// Message and value dialogs through the host's dialog callback and the dialog option structure.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/zia_value.h"
#include "runtime/runtime_fixture.h"
#include "runtime/tv_dialog_rows.h"
#include "runtime/tv_instance.h"
#include "runtime/tv_runtime.h"

namespace {

// A scripted host: messages get `answer`; value dialogs take their answers from `edits` in order (an empty
// queue answers Cancel), each an OK with the text typed, or a Cancel.
struct DialogHost {
  struct Edit {
    bool ok;
    std::string text;
    bool asShown = false;  // OK with the text as it was shown
  };
  int answer = 1;
  std::deque<Edit> edits;
  int64_t idleStateSeen = -1;
  TV_struct* tv = nullptr;
  int64_t id = -1;
  std::vector<std::string> shown;  // "title|prompt|cancel|okDefault" and, for value dialogs, "|" and the text
  int64_t capacitySeen = 0;
  bool scribble = false;  // the plot scratch is overwritten while the dialog is open (as a repaint may do)

  static int Show(const char* title, int64_t titleLength, const char* prompt, int64_t promptLength, char* text,
                  int64_t capacity, int64_t* textLength, int withCancel, int okDefault, void* data) {
    auto* self = static_cast<DialogHost*>(data);
    std::string entry = std::string(title, size_t(titleLength)) + "|" + std::string(prompt, size_t(promptLength)) +
                        "|" + std::to_string(withCancel) + "|" + std::to_string(okDefault);
    if (TVInstance* inst = TVGetInstance(self->tv, self->id)) self->idleStateSeen = inst->idleState;
    if (!text) {
      self->shown.push_back(entry);
      return self->answer;
    }
    self->capacitySeen = capacity;
    if (self->scribble) {
      void* scratch = nullptr;
      int64_t bytes = 0;
      TV_GetTmpMemPlot(self->tv, &scratch, &bytes);
      std::memset(scratch, 'x', size_t(bytes));
    }
    self->shown.push_back(entry + "|" + std::string(text, size_t(*textLength)));
    if (self->edits.empty()) return 0;
    const Edit edit = self->edits.front();
    self->edits.pop_front();
    if (edit.ok && !edit.asShown && int64_t(edit.text.size()) < capacity) {
      std::memcpy(text, edit.text.data(), edit.text.size());
      *textLength = int64_t(edit.text.size());
    }
    return edit.ok;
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
      {"dialog('Edit', 1, 2)", 127},
      {"[a, b, c, d] = dialog('Edit', 1, 2)", 126},
      {"x = dialog(3, 1)", 47},
      {"x = dialog('Edit', 1, Colour = 2)", 130},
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

// The values go to the host as source text; the text typed back is evaluated, and shown again until it is a
// list of as many side-effect-free expressions that run, the prompt saying why the last one was not taken.
TEST_F(DialogTest, ValuesAreEditedAsText) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  const std::string kNotTaken = "|P\n\nThe text was not taken: ";
  const std::string kTwoAsked = kNotTaken + "2 values are asked for, separated by commas; the text gives ";
  using Edit = DialogHost::Edit;
  struct Case {
    const char* command;
    std::vector<Edit> edits;
    const char* out;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"x = dialog('Gain', 2.5); fprintf('%g', x)", {{true, "4*2"}}, "8", {"|Gain|1|1|2.5"}},
      {"[a, b] = dialog('Two', 1, 'ab'); fprintf('%g %s', a, b)",
       {{true, "7, 'cd'"}},
       "7 cd",
       {"|Two|1|1|1,'ab'"}},
      // The values stand in a row on one line when there are several; one matrix keeps its rows.
      {"[a, b] = dialog('Two', [1 2.5; 3 4], true); fprintf('%g ', a, b)",
       {{true, "[1 2], false"}},
       "1 2 0 ",
       {"|Two|1|1|[1,2.5; 3,4],true"}},
      {"a = dialog(dialogset('NPrec', 4, 'Title', 'T'), pi); fprintf('%.6f', a)",
       {{true, "0.125"}},
       "0.125000",
       {"T||1|1|3.1416"}},
      // Wrong count, no code, side effects, a failed run: the edited text comes back.
      {"[a, b] = dialog('P', 1, 2); fprintf('%g %g', a, b)",
       {{true, "5"}, {true, "5, 6, 7"}, {true, "5,"}, {true, "disp(1), 2"}, {true, "[1 2]*[3 4], 2"},
        {true, "5, 6"}},
       "5 6",
       {"|P|1|1|1,2", kTwoAsked + "1.|1|1|5", kTwoAsked + "3.|1|1|5, 6, 7", kTwoAsked + "1.|1|1|5,",
        kNotTaken + "Wrong number of output arguments.|1|1|disp(1), 2",
        kNotTaken + "Incompatible size.|1|1|[1 2]*[3 4], 2"}},
      // One output more: the last one tells OK from Cancel.
      {"[a, b, ok] = dialog('P', 1, 2); fprintf('%g %g %d', a, b, ok)", {{true, "3, 4"}}, "3 4 1", {"|P|1|1|1,2"}},
      {"[a, b, ok] = dialog('P', 1, 2); fprintf('%d %d %d', isempty(a), isempty(b), ok)",
       {{false, ""}},
       "1 1 0",
       {"|P|1|1|1,2"}},
      {"[a, ok] = dialog('P', 1); fprintf('%d %d', isempty(a), ok)",
       {{true, "1+"}},
       "1 0",
       {"|P|1|1|1", kNotTaken + "Incomplete expression.|1|1|1+"}},
      {"[a, b, ok] = dialog('P', 1, 2); fprintf('%g %g %d', a, b, ok)",
       {{true, "1+"}, {true, "4"}, {true, "4, 5"}},
       "4 5 1",
       {"|P|1|1|1,2", kNotTaken + "Incomplete expression.|1|1|1+", kTwoAsked + "1.|1|1|4"}},
      // An unchanged text counts as Cancel when asked.
      {"[a, ok] = dialog(dialogset('NoChangeIsCancel', true), 1); fprintf('%d', ok)", {{true, "1"}}, "0", {"||1|1|1"}},
      {"[a, ok] = dialog(dialogset('NoChangeIsCancel', true), 1); fprintf('%g %d', a, ok)",
       {{true, "2"}},
       "2 1",
       {"||1|1|1"}},
      {"[a, ok] = dialog('P', 1); fprintf('%g %d', a, ok)", {{true, "1"}}, "1 1", {"|P|1|1|1"}},
      // Named arguments are options; with a text first, that text is a value.
      {"a = dialog(5, Title = 'T', Prompt = 'P', OKIsDefault = false); fprintf('%g', a)",
       {{true, "6"}},
       "6",
       {"T|P|1|0|5"}},
      {"[a, b] = dialog('v', 5, Prompt = 'P'); fprintf('%s %g', a, b)", {{true, "'w', 6"}}, "w 6", {"|P|1|1|'v',5"}},
      {"a = dialog(dialogset('Title', 'T'), 5, Prompt = 'P'); fprintf('%g', a)", {{true, "6"}}, "6", {"T|P|1|1|5"}},
  };
  for (const Case& k : cases) {
    host.shown.clear();
    host.edits.assign(k.edits.begin(), k.edits.end());
    EXPECT_EQ(Out(k.command), k.out) << k.command;
    EXPECT_EQ(host.shown, k.shown) << k.command;
    EXPECT_TRUE(host.edits.empty()) << k.command;
  }
}

// The text shown is a dump that reads back: accepted unchanged, each value comes back whole (the same class,
// size and dump), a structure whose fields hold an empty list and an empty cell, and a structure array without
// elements among them.
TEST_F(DialogTest, UnchangedTextGivesTheValuesBack) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  struct Case {
    const char* value;
    const char* text;  // as shown, accepted as it is
  };
  const Case cases[] = {
      {"struct('a', 1, 'b', {}, 'c', cell(0, 3))", "struct('a',1,\n'b',{},\n'c',reshape({},[0,0]))"},
      {"structarray('f', {{}, 2})", "cell2struct(reshape({{},\n2},[1,1,2]),{'f'})"},
      {"{struct('e', {}), 'it''s'}", "{struct('e',{}),\n'it\\'s'}"},
      {"[complex(1, inf), complex(nan, -inf), complex(-2, nan), complex(inf, 1), complex(1e300, 1)]",
       "[1+1e999j,nan-1e999j,-2+1e999j-1e999j,inf+1j,1e300+1j]"},
  };
  for (const Case& k : cases) {
    host.shown.clear();
    host.edits = {{true, k.text}};
    const std::string command = std::string("v = ") + k.value +
                                "; [w, ok] = dialog('P', v); fprintf('%d %d', ok, strcmp(dumpvar(v, NPrec=17), dumpvar(w, NPrec=17)) && "
                                "strcmp(class(v), class(w)) && isequal(size(v), size(w)))";
    EXPECT_EQ(Out(command), "1 1") << k.value;
    EXPECT_EQ(host.shown, std::vector<std::string>{std::string("|P|1|1|") + k.text}) << k.value;
  }
}

// Imaginary parts of -0 and surrogate units, shown as the dump writes them, read back when typed anew: the
// dialog's text passes through UTF-8 and is evaluated as simple expressions.
TEST_F(DialogTest, SignedZeroImaginaryPartsAndSurrogatesReadBack) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  const char* const text = "[(1+1j-1j)',-(0+1j-1j)],'A\\ud800B\\udfff'";
  host.edits = {{true, "", true}, {true, text}};
  EXPECT_EQ(Out("v = [complex(1, -0), complex(-0, -0)]; c = char([65 55296 66 57343]);"
                "[w, d] = dialog('P', v, c); fprintf('%d %d', isequal(1 ./ imag(w), [-inf -inf]), isequal(d, c));"
                "[w, d] = dialog('P', 0, 'x'); fprintf(' %d %d %d', isequal(1 ./ imag(w), [-inf -inf]), "
                "isequal(1 ./ real(w), [1 -inf]), isequal(double(d), [65 55296 66 57343]))"),
            "1 1 1 1 1");
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_EQ(host.shown[0], std::string("|P|1|1|") + text);
}

// The text shows values rounded to NPrec digits (15, 7 for singles); a value whose text the user left as it
// was comes back exactly as it was given, inside structures and cells too, and beside values that were edited.
TEST_F(DialogTest, ValuesWhoseTextIsNotChangedComeBackExactly) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  using Edit = DialogHost::Edit;
  const std::string given =
      "d = [0.1 + 0.2, 1/3, 2/3, pi, exp(1), 1 - eps]; g = single([1/3 2/3 0.1]);"
      "r = struct('gain', 0.1 + 0.2, 'poles', {-1/3, single(-2/3)});";
  struct Case {
    const char* command;
    Edit edit;
    const char* out;
  };
  const Case cases[] = {
      {"[d2, g2, r2] = dialog('Press OK', d, g, r); fprintf('%d %d %d %d', isequal(d2, d), isequal(g2, g), "
       "strcmp(class(g2), 'single'), isequal(r2, r) && strcmp(class(r2.poles{2}), 'single'))",
       {true, "", true},
       "1 1 1 1"},
      {"[a, ok] = dialog('P', 1 - eps); fprintf('%d %d', a == 1 - eps, ok)", {true, "", true}, "1 1"},
      // The first value edited: the others as given.
      {"[a, b, c] = dialog('P', 1/3, 2/3, 1 - eps); fprintf('%g %d %d', a, b == 2/3, c == 1 - eps)",
       {true, "5,0.666666666666667,1"},
       "5 1 1"},
      // The middle one edited.
      {"[a, b, c] = dialog('P', 1/3, 2/3, 1 - eps); fprintf('%d %g %d', a == 1/3, b, c == 1 - eps)",
       {true, "0.333333333333333,2+1,1"},
       "1 3 1"},
      // The last one edited, to a text of another length.
      {"[a, b, c] = dialog('P', 1/3, 2/3, 1 - eps); fprintf('%d %d %g', a == 1/3, b == 2/3, c)",
       {true, "0.333333333333333,0.666666666666667,10"},
       "1 1 10"},
      // A text typed anew is what it says, even where it says the same number.
      {"[a, b] = dialog('P', 1/3, 2/3); fprintf('%d %d', a == 0.333333333333333, b == 2/3)",
       {true, "0.3333333333333330,0.666666666666667"},
       "1 1"},
  };
  for (const Case& k : cases) {
    host.shown.clear();
    host.edits = {k.edit};
    EXPECT_EQ(Out(given + k.command), k.out) << k.command;
    EXPECT_TRUE(host.edits.empty()) << k.command;
  }
}

TEST_F(DialogTest, SingleLineWritesMatrixRowsOnOneLine) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  host.edits = {{true, "0"}, {true, "0"}};
  EXPECT_EQ(Out("a = dialog('m', [1 2; 3 4]); a = dialog(dialogset('SingleLine', true), [1 2; 3 4]);"), "");
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_NE(host.shown[0].find("[1,2\n3,4]"), std::string::npos) << host.shown[0];
  EXPECT_EQ(host.shown[1], "||1|1|[1,2; 3,4]");
}

// Cancelled with as many outputs as values, the dialog cancels the handler that opened it; without a host the
// dialog counts as cancelled.
TEST_F(DialogTest, CancelCancelsTheHandler) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  EXPECT_EQ(Out("a = dialog('P', 1); disp('after')"), "#402");
  EXPECT_EQ(Out("[a, b] = dialog('P', 1, 2)"), "#402");
  TV_SetDialogCallback(b.tv, nullptr, nullptr);
  EXPECT_EQ(Out("a = dialog('P', 1)"), "#402");
  EXPECT_EQ(Out("[a, ok] = dialog('P', 1); fprintf('%d %d', isempty(a), ok)"), "1 0");
}

// The text the host edits is no scratch that painting uses: overwriting that scratch while the dialog is open
// changes neither the edited nor the unedited text.
TEST_F(DialogTest, TheEditedTextOutlivesPainting) {
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  host.scribble = true;
  host.edits = {{true, "1, 2+"}, {true, "3, 4"}};
  EXPECT_EQ(Out("[a, b] = dialog('P', 1, 2); fprintf('%g %g', a, b)"), "3 4");
  EXPECT_EQ(host.shown, (std::vector<std::string>{"|P|1|1|1,2", "|P\n\nThe text was not taken: Incomplete expression.|1|1|1, 2+"}));
  host.edits = {{true, "7"}};
  EXPECT_EQ(Out("[a, ok] = dialog(dialogset('NoChangeIsCancel', true), 7); fprintf('%d', ok)"), "0");
  EXPECT_GT(host.capacitySeen, 1);
}

// Values too large for the text are shown cut short, and the prompt says so: OK with the text as
// shown gives every value back whole (the one cut short, those not shown at all, those beside them), with no
// second dialog; a cut text edited does not compile, and is shown again saying why.
TEST_F(DialogTest, ValuesTooLargeToEditComeBackWholeWhenTheTextIsLeftAsShown) {
  // The text of the values needs room on the data stack: a command out of memory runs again in a grown block,
  // as a host runs it.
  TV_SetDialogCallback(b.tv, &DialogHost::Show, &host);
  const auto Out = [this](const std::string& command) {
    int code = 0;
    do {
      b.host.out.clear();
      host.tv = b.tv;
      code = b.Command(command);
    } while (ZIAIsMemoryError(code) && TVExpandMem(&b.tv, code));
    return code ? "#" + std::to_string(code) : b.host.out;
  };
  const std::string note = "A value is too large to edit here and is shown cut short. OK with the text as shown "
                           "gives the values back unchanged.";
  struct Case {
    const char* values;  // given to the dialog, and compared with what it gives back
    int outputs;
  };
  const Case cases[] = {{"(1:1e5)/7 - 3000", 1}, {"(1:1e5)/7, 5", 2}, {"2, {(1:3e4)/3}, 'x'", 3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.values);
    std::string outs, same;
    for (int i = 1; i <= k.outputs; ++i) {
      outs += (i > 1 ? ", o" : "o") + std::to_string(i);
      same += "isequal(o" + std::to_string(i) + ", v{" + std::to_string(i) + "}) && ";
    }
    const std::string command = "v = {" + std::string(k.values) + "}; [" + outs + "] = dialog('Press OK', v{:}); " +
                                "fprintf('%d', " + same + "true)";
    host.shown.clear();
    host.edits = {{true, "", true}};
    EXPECT_EQ(Out(command), "1");
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].substr(0, 11 + note.size() + 5), "|Press OK\n\n" + note + "|1|1|");
    EXPECT_LT(host.shown[0].size(), 500000u);
  }
  // The cut text edited: refused with the reason, then Cancel.
  host.shown.clear();
  host.edits = {{true, "[1, 2, 3..."}, {false, ""}};
  EXPECT_EQ(Out("[a, ok] = dialog('Press OK', (1:1e5)/7); fprintf('%d', ok)"), "0");
  ASSERT_EQ(host.shown.size(), 2u);
  EXPECT_NE(host.shown[1].find("|Press OK\n\n" + note + "\n\nThe text was not taken: "), std::string::npos)
      << host.shown[1].substr(0, 300);
}

// The initial text: values stop once less than 51 units of room remain (3 kept for "..."), a value that does
// not fit is cut short, and a text within 30 units of the end gets "...".
TEST_F(DialogTest, InitialTextStopsAndIsCutShort) {
  ZIAContext* e = b.engine();
  auto pushText = [&](size_t n) {
    uint16_t* units = nullptr;
    ASSERT_EQ(ZIA_PushCharString(e, int64_t(n), &units), 0);
    for (size_t i = 0; i < n; ++i) units[i] = 'a';
  };
  auto text = [&](int64_t nValues, int64_t cap, int64_t* length) {
    std::vector<ZIAUnit> units(size_t(cap) + 8, 0);
    const int64_t depth = e->descUsed;
    EXPECT_EQ(TVDialogValuesText(e, nValues - 1, nValues, true, 15, units.data(), cap, length), 0);
    EXPECT_EQ(e->descUsed, depth);
    return std::string(units.begin(), units.begin() + *length);
  };
  const std::string a60(60, 'a');
  int64_t length = 0;
  // cap 120: room 117; after the 62 units of the text 55 remain, then 53; at 51 the dump (which keeps 50 units
  // free before each element) has no room for the fourth value, and no comma is left for it.
  ASSERT_NO_FATAL_FAILURE(pushText(60));
  for (int v = 2; v <= 5; ++v) ASSERT_EQ(ZIA_PushReal(e, v), 0);
  EXPECT_EQ(text(5, 120, &length), "'" + a60 + "',2,3");
  // With room to spare everything is written and nothing marked.
  EXPECT_EQ(text(5, 200, &length), "'" + a60 + "',2,3,4,5");
  ZIA_RemoveObjects(e, 0, 5);
  // A text longer than the room is cut short and marked.
  ASSERT_NO_FATAL_FAILURE(pushText(300));
  const std::string cut = text(1, 120, &length);
  EXPECT_LE(length, 120);
  EXPECT_GT(length, 120 - 3 - 30);
  EXPECT_EQ(cut.substr(0, 5), "'aaaa");
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  // A text that ends within 30 units of the room's end is marked too: 92 units of 117.
  ZIA_RemoveObjects(e, 0, 1);
  ASSERT_NO_FATAL_FAILURE(pushText(90));
  EXPECT_EQ(text(1, 120, &length), "'" + std::string(90, 'a') + "'...");
  ZIA_RemoveObjects(e, 0, 1);
  // No room for one value.
  ASSERT_EQ(ZIA_PushReal(e, 1), 0);
  std::vector<ZIAUnit> small(60);
  EXPECT_EQ(TVDialogValuesText(e, 0, 1, true, 15, small.data(), 53, &length), ZIA_ERR_DATA_OVERFLOW);
  ZIA_RemoveObjects(e, 0, 1);
}

TEST_F(DialogTest, OptionStructure) {
  EXPECT_EQ(Out("s = dialogset; f = fieldnames(s); fprintf('%s ', f{:}); fprintf('%g', s.NPrec)"),
            "NPrec Prompt Title 15");
  EXPECT_EQ(Out("s = dialogset('SingleLine', true, 'NPrec', 4); fprintf('%d %g', s.SingleLine, s.NPrec)"), "1 4");
}

}  // namespace
