// xmlimport of the xmltest conformance documents (read where they lie) against a tree built here from the
// events of the SAX parser run natively over the same bytes, both written in one form: "E:tag name=value"
// for an element, then its children, then "/"; "T:text" for a text node; the 16-bit units of that text are
// compared in hexadecimal. A parser error is "ERR:message".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "markup/xml_lang.h"
#include "xmllang/xml_engine.h"

namespace {

namespace fs = std::filesystem;

fs::path ConformanceDir() {
  if (const char* env = std::getenv("ZIA_XMLTEST_DIR")) return env;
  return ZIA_XMLTEST_DIR;
}

struct Writer {
  std::u16string out;
  int open = 0;  // an end tag without an open element closes nothing, as in xmlimport
};

std::u16string Units(const uint16_t* s, int64_t n) {
  if (n < 0) n = XMLSAXAttrLength(s);
  return std::u16string(reinterpret_cast<const char16_t*>(s), size_t(n));
}

bool OnStart(const uint16_t* name, int32_t nameLength, const uint16_t* attrs, uint8_t, void* client) {
  auto* w = static_cast<Writer*>(client);
  w->out += u"E:" + Units(name, nameLength);
  for (const uint16_t* a = attrs; a && *a;) {
    const uint16_t* value = a;
    XMLSAXSkipAttr(&value);
    w->out += u" " + Units(a, -1) + u"=" + Units(value, -1);
    a = value;
    XMLSAXSkipAttr(&a);
  }
  w->out += u"\n";
  ++w->open;
  return true;
}
bool OnEnd(const uint16_t*, int32_t, uint8_t, void* client) {
  auto* w = static_cast<Writer*>(client);
  if (w->open > 0) --w->open, w->out += u"/\n";
  return true;
}
bool OnText(const uint16_t* text, int32_t n, void* client) {
  static_cast<Writer*>(client)->out += u"T:" + Units(text, n) + u"\n";
  return true;
}

// The tree of the parser's events over the file's bytes, as xmlimport sets the parser up.
std::string NativeTree(const std::string& bytes) {
  XMLSAXUTF8Source src{reinterpret_cast<const uint8_t*>(bytes.data()), int32_t(bytes.size()), 0};
  std::vector<uint16_t> buffer(2 * bytes.size() + 4096);
  Writer w;
  XMLSAXParser p;
  XMLSAXInit(&p);
  XMLSAXTrimWhiteSpace(&p, true);
  XMLSAXSetReadCB(&p, XMLSAXReadFromUTF8);
  XMLSAXSetReadClient(&p, &src);
  XMLSAXSetBuffer(&p, buffer.data(), int32_t(buffer.size()));
  XMLSAXSetStartElementCB(&p, OnStart);
  XMLSAXSetEndElementCB(&p, OnEnd);
  XMLSAXSetCharacatersCB(&p, OnText);
  XMLSAXSetParserClient(&p, &w);
  const int32_t code = XMLSAXParse(&p, nullptr);
  if (code) return std::string("ERR:") + XMLSAXErrorStr(&p, code, nullptr);
  for (; w.open > 0; --w.open) w.out += u"/\n";  // elements open at the end are closed as they stand
  return XMLTestHexUnits(w.out);
}

// The language side: the imported list written in the same form.
constexpr const char* kWriter = R"(function s = tree(list)
  s = '';
  for k = 1:numel(list)
    n = list{k};
    if ischar(n)
      s = [s 'T:' n char(10)];
    else
      s = [s 'E:' n.tag];
      if ~isempty(fieldnames(n.attr))
        for j = 1:numel(n.attr)
          s = [s ' ' n.attr(j).name '=' n.attr(j).value];
        end
      end
      s = [s char(10) tree(n.children) '/' char(10)];
    end
  end
end
)";

struct XMLConformance : XMLLangEngine {
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start(32 << 20)); }
};

TEST_F(XMLConformance, ImportMatchesTheParsersEvents) {
  const fs::path dir = ConformanceDir();
  if (!fs::is_directory(dir / "valid")) GTEST_SKIP() << "conformance documents not found at " << dir;
  std::vector<fs::path> files;
  for (const char* sub : {"valid/sa", "valid/not-sa", "valid/ext-sa", "not-wf/sa"}) {
    if (!fs::is_directory(dir / sub)) continue;
    for (const auto& entry : fs::directory_iterator(dir / sub))
      if (entry.path().extension() == ".xml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 100u);
  int compared = 0, failed = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() >= 2 && (uint8_t(bytes[0]) == 0xFF || uint8_t(bytes[0]) == 0xFE)) continue;  // UTF-16
    host.out.clear();
    host.err.clear();
    const std::string command = std::string(kWriter) + "fd = fopen('" + file.string() +
                                "'); try; v = xmlimport(fd); fprintf('%x,', double(tree(v))); catch err;"
                                " fprintf('ERR:%s', err.message); end; fclose(fd);";
    ASSERT_EQ(Run(command), 0) << host.err;
    const std::string want = NativeTree(bytes);
    EXPECT_EQ(host.out, want);
    failed += host.out != want;
    ++compared;
  }
  EXPECT_EQ(failed, 0);
  EXPECT_GT(compared, 100);
}

}  // namespace
