// Descriptors that deliver a few bytes per read, and growth from a small block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/zia_collection.h"
#include "engine/zia_keys.h"
#include "engine/zia_string.h"
#include "engine/zia_value.h"
#include "engine/zia_vars.h"
#include "markup/xml_lang.h"
#include "markup/xml_lang_internal.h"
#include "xmllang/xml_engine.h"

namespace {

// Text with characters of 1 to 4 UTF-8 bytes at every offset modulo 4, long enough to pass several
// 256-byte input buffers and the 1,024-byte mark.
std::string MixedText() {
  const char* pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "bc", "\xC3\xBC" "d"};
  std::string text;
  for (int k = 0; text.size() < 3000; ++k) text += pieces[(k * 7 + k / 5) % 6];
  return text;
}

struct XMLSmallReads : XMLLangEngine {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(8 << 20)); }
};

TEST_F(XMLSmallReads, SequencesSplitBetweenReadsArriveWhole) {
  const std::string text = MixedText();
  size_t cut = 40;
  while ((uint8_t(text[cut]) & 0xC0) == 0x80) ++cut;
  const std::string value = text.substr(0, cut);
  const std::string document = "<t a=\"" + value + "\">" + text + "</t>";
  const std::string want = XMLTestHexUnits(XMLTestUTF16(text));
  const struct {
    const char* name;
    const char* command;
  } readers[] = {
      {"xmlimport", "v = xmlimport(900); t = v{1}.children{1};"},
      {"xmlread", "d = xmlread(900); t = d.documentElement.textContent; xmlrelease(d);"},
      {"pull parser", "s = saxnew(900); e = saxnext(s); e = saxnext(s); e = saxnext(s); t = e.text; saxrelease(s);"},
  };
  for (int maxChunk : {1, 3, 7, 300}) {
    for (const auto& r : readers) {
      SCOPED_TRACE(std::string(r.name) + ", reads of at most " + std::to_string(maxChunk));
      Serve(document, maxChunk);
      host.out.clear();
      ASSERT_EQ(Run(std::string(r.command) + " fprintf('%x,', double(t));"), 0) << host.err;
      EXPECT_EQ(host.out, want);
    }
  }
  // The attribute value of the element event, read through the same small pieces.
  Serve(document, 2);
  host.out.clear();
  ASSERT_EQ(Run("s = saxnew(900); e = saxnext(s); e = saxnext(s); fprintf('%x,', double(e.attr(1).value));"
                " saxrelease(s);"),
            0)
      << host.err;
  EXPECT_EQ(host.out, XMLTestHexUnits(XMLTestUTF16(value)));
}

TEST_F(XMLSmallReads, InvalidBytesAreSkippedAndACutSequenceAtTheEndIsDropped) {
  // A stray continuation byte and a lead byte without its continuation inside; a cut euro sign at the end.
  Serve(std::string("<t>a\x80" "b\xE2" "c</t>\xE2\x82"), 1);
  host.out.clear();
  ASSERT_EQ(Run("d = xmlread(900); t = d.documentElement.textContent; xmlrelease(d); disp(t)"), 0) << host.err;
  EXPECT_EQ(host.out, "abc\n");
  EXPECT_EQ(XMLLangOpenDocumentCount(), 0);
}

struct XMLGrowth : XMLLangEngine {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(ZIA_MIN_BLOCK_BYTES * 8)); }
};

TEST_F(XMLGrowth, CallsRunAgainAfterTheBlockGrows) {
  const struct {
    const char* command;
    const char* out;
  } cases[] = {
      // A document block (5), a long text and a long node list (3).
      {"s = repmat('<i>ab</i>', 1, 4000); d = xmlreadstring(['<r>' s '</r>']); n = d.documentElement.childNodes;"
       " t = d.textContent; fprintf('%d %d\\n', numel(n), numel(t)); xmlrelease(d);",
       "4000 8000\n"},
      {"d = xmlreadstring(['<r>' repmat('<i k=\"v\"/>', 1, 3000) '</r>']); x = d.documentElement.xml;"
       " a = d.attributes; fprintf('%d %d\\n', numel(x), length(a)); xmlrelease(d);",
       "30007 0\n"},
      {"d = xmlreadstring(['<r ' sprintf('a%d=\"v\" ', 1:2000) '/>']); a = d.documentElement.attributes;"
       " f = fieldnames(a); fprintf('%d %s\\n', length(a), f{end}); xmlrelease(d);",
       "2000 a2000\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    host.out.clear();
    ASSERT_EQ(Run(c.command), 0) << host.err;
    EXPECT_EQ(host.out, c.out);
  }
  EXPECT_GT(retries[3], 0);
  EXPECT_GT(retries[5], 0);
}

TEST_F(XMLGrowth, ReadsAreNotLostWhenTheCallRunsAgain) {
  // The input read so far is kept across the repetitions of the call, which runs on from where it stopped.
  std::string items;
  for (int k = 0; k < 3000; ++k) items += "<i n=\"" + std::to_string(k) + "\">text " + std::to_string(k) + "</i>";
  const std::string document = "<r>" + items + "</r>";
  const int64_t base = ctx->descUsed;

  Serve(document, 200);
  ASSERT_EQ(ZIA_PushReal(ctx, double(kChunkFd)), 0);
  ASSERT_EQ(CallGrowing(XF_xmlimport, 1, 0), 0);
  int64_t key = 0, count = 0;
  int64_t* first = nullptr;
  ASSERT_EQ(ZIA_AddKey(ctx, "children", -1, 32, &key), 0);
  ASSERT_EQ(ZIA_PushElFromList(ctx, 0, 1), 0);
  ASSERT_EQ(ZIA_PushFieldFromStruct(ctx, 0, key), 0);
  ASSERT_EQ(ZIA_GetList(ctx, 0, &count, &first), 0);
  EXPECT_EQ(count, 3000);
  ZIA_RemoveObjects(ctx, 0, (ctx->descUsed - base) / ZIA_DESC_WORDS);
  EXPECT_GT(retries[3], 0);

  Serve(document, 200);
  ASSERT_EQ(ZIA_PushReal(ctx, double(kChunkFd)), 0);
  ASSERT_EQ(CallGrowing(XF_dom_xmlread, 1, -2), 0);
  EXPECT_EQ(XMLLangOpenDocumentCount(), 1);
  EXPECT_GT(retries[5], 0);
  const XMLDOMDocSlot* slot = nullptr;
  for (int k = 0; k < kXMLDocSlots && !slot; ++k)
    if (XMLLangDocSlot(k)->inUse) slot = XMLLangDocSlot(k);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->dom.textLength, int32_t(document.size()));
  ASSERT_EQ(CallGrowing(XF_dom_xmlrelease, 1, 2), 0);
  EXPECT_EQ(XMLLangOpenDocumentCount(), 0);

  // A pull parser's event survives a failed push: every event arrives once.
  Serve(document, 200);
  ASSERT_EQ(ZIA_PushReal(ctx, double(kChunkFd)), 0);
  ASSERT_EQ(CallGrowing(XF_saxnew, 1, -4), 0);
  int events = 0, elements = 0;
  for (;;) {
    ASSERT_EQ(ZIA_PickObjects(ctx, 0, 1), 0);
    const int code = CallGrowing(XF_saxnext, 1, 4);
    if (code != 0) {
      ZIA_RemoveObjects(ctx, 0, 1);
      break;
    }
    ++events;
    int64_t eventKey = 0;
    ASSERT_EQ(ZIA_AddKey(ctx, "event", -1, 32, &eventKey), 0);
    ASSERT_EQ(ZIA_PushFieldFromStruct(ctx, 0, eventKey), 0);
    char name[16];
    ASSERT_EQ(ZIA_GetString(ctx, 0, name, sizeof name, nullptr), 0);
    elements += std::string(name) == "elBegin";
    ZIA_RemoveObjects(ctx, 0, 2);
  }
  EXPECT_EQ(events, 2 + 2 + 3 * 3000);  // document and r, begin and end; each i's begin, text and end
  EXPECT_EQ(elements, 3001);
  ASSERT_EQ(CallGrowing(XF_saxrelease, 1, 4), 0);
  EXPECT_EQ(XMLLangOpenParserCount(), 0);
  EXPECT_EQ(ctx->descUsed, base);
}

// The document slots are the process's: a node object that names the document of another, larger engine (a
// restored object, say) is refused when its buffer lies beyond this engine's variable memory, not read there.
struct XMLOtherEngine : XMLLangEngine {
  void TestBody() override {}
  using XMLLangEngine::Run;
  using XMLLangEngine::Start;
  using XMLLangEngine::TearDown;
  // The slot of the last workspace variable holding a binary object of a node's size (the node, assigned after
  // its document).
  int64_t NodeSlot() {
    int64_t found = -1;
    for (int64_t slot = 0; slot < 8; ++slot) {
      if (MS_getvar(ctx, slot) != 0) continue;
      int64_t bytes = 0;
      void* payload = nullptr;
      const bool node = ZIA_GetBinaryData(ctx, 0, nullptr, &bytes, &payload) == 0 &&
                        bytes == int64_t(sizeof(XMLDOMNodeRef));
      ZIA_RemoveObjects(ctx, 0, 1);
      if (node) found = slot;
    }
    return found;
  }
  void* NodeBytes(int64_t slot) {
    void* payload = nullptr;
    EXPECT_EQ(MS_getvar(ctx, slot), 0);
    EXPECT_EQ(ZIA_GetBinaryData(ctx, 0, nullptr, nullptr, &payload), 0);
    return payload;  // on the stack until MS_setvar stores it
  }
  ZIAContext*& engine() { return ctx; }
  ZIATestHost& output() { return host; }
};

TEST(XMLEngines, ANodeOfADocumentBeyondThisEnginesMemoryIsInvalid) {
  XMLOtherEngine small, large;
  ASSERT_NO_FATAL_FAILURE(small.Start(1 << 20));  // first: a start forgets every document slot
  ASSERT_NO_FATAL_FAILURE(large.Start(8 << 20));
  // In the large engine the document's buffer lies behind 2 MB of values, past the small engine's memory.
  ASSERT_EQ(large.Run("filler = zeros(1, 250000); d = xmlreadstring('<a x=\"1\"/>'); r = d.documentElement;"), 0)
      << large.output().err;
  const int64_t largeSlot = large.NodeSlot();
  ASSERT_GE(largeSlot, 0);
  XMLDOMNodeRef ref;
  std::memcpy(&ref, large.NodeBytes(largeSlot), sizeof ref);
  ZIA_RemoveObjects(large.engine(), 0, 1);
  // The small engine's own node object, made to name the large engine's document.
  ASSERT_EQ(small.Run("e = xmlreadstring('<b/>'); s = e.documentElement; disp(s.nodeName)"), 0)
      << small.output().err;
  const int64_t smallSlot = small.NodeSlot();
  ASSERT_GE(smallSlot, 0);
  std::memcpy(small.NodeBytes(smallSlot), &ref, sizeof ref);
  ASSERT_EQ(MS_setvar(small.engine(), smallSlot), 0);
  small.output().err.clear();
  EXPECT_NE(small.Run("disp(s.nodeName)"), 0);
  EXPECT_NE(small.output().err.find("Invalid DOM node"), std::string::npos) << small.output().err;
  EXPECT_EQ(small.output().out, "b\n");
  // The large engine still reads its document.
  large.output().out.clear();
  EXPECT_EQ(large.Run("disp(r.nodeName)"), 0) << large.output().err;
  EXPECT_EQ(large.output().out, "a\n");
  large.TearDown();
}

}  // namespace
