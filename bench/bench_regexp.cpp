// The regular-expression search (every non-overlapping match, as the regexp row finds them) on nested
// repetitions over long texts and on two ordinary patterns, against Python's re on the same cases
// (bench/regexp_re.py). usage: bench_regexp PASSES [PEER-COMMAND]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "bench/bench_timing.h"
#include "textio/zia_regexp.h"

namespace {

// Each byte becomes one UTF-16 unit; the cast through unsigned char keeps bytes above 127 from
// being sign-extended. Repeat("ab", 1000) gives 2000 units.
std::u16string Repeat(const char* unit, int times) {
  std::u16string s;
  for (int k = 0; k < times; ++k)
    for (const char* c = unit; *c; ++c) s.push_back(char16_t(static_cast<unsigned char>(*c)));
  return s;
}

struct Case {
  const char* pattern;
  const char* shown;  // how the text is made
  std::u16string text;
};

// The number of matches, or -1 on an error.
int64_t FindAll(const char* pattern, const std::u16string& text) {
  std::u16string p;
  for (const char* c = pattern; *c; ++c) p.push_back(char16_t(*c));
  std::vector<RENode> nodes(4096);
  const auto* units = reinterpret_cast<const uint16_t*>(text.data());
  if (RECompile(reinterpret_cast<const uint16_t*>(p.data()), int32_t(p.size()), nullptr, 0, nodes.data(),
                int32_t(nodes.size())))
    return -1;
  REOptimize(nodes.data());
  // Working memory for the search, allocated once and reused for every match. It grows with the
  // text: 100000 units give 100002 * 16 = 1600032 entries, passed to RESearch as a size in bytes.
  std::vector<int32_t> memo((text.size() + 2) * 16);
  int64_t found = 0;
  const auto length = int32_t(text.size());
  // Stops once from reaches the length, so an empty match at the very end of the text is not
  // counted.
  for (int32_t from = 0; from < length;) {
    int32_t start = 0, matched = 0;
    const int r = RESearch(nodes.data(), units, length, from, nullptr, nullptr, memo.data(),
                           int64_t(memo.size() * sizeof(int32_t)), &start, &matched);
    if (r == RE_NO_MATCH) break;
    if (r != RE_OK) return -1;
    ++found;
    // Resumes just past the match: one at 8 of length 19 continues from 27. An empty match still
    // moves one unit on, or the loop would never end.
    from = start + (matched > 0 ? matched : 1);
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = int(bench::CountArg(argc, argv, 5));
  const char* peer = argc > 2 ? argv[2] : nullptr;
  // The first two texts lack the final b or c their patterns need, so they time failing searches
  // and should show 0 matches. Peer figures are paired with these rows by index, so the order
  // matters.
  std::vector<Case> cases = {
      {"(a+)+b", "'a' x 100000", Repeat("a", 100000)},
      {"(a|b|ab)*c", "'ab' x 1000", Repeat("ab", 1000)},
      {"(\\w+)@(\\w+)[.]com", "mail line x 20000", Repeat("mail to someone@example.com or x@y.org; ", 20000)},
      {"\\d+-\\d+", "phone line x 30000", Repeat("tel 555-1234, fax 555-98765 ", 30000)},
  };
  constexpr double kPeerLimitSeconds = 20;
  // -2 prints as n/a, -1 as over the time limit; only figures from 0 up give a ratio.
  std::vector<double> peerMs(cases.size(), -2);
  if (peer) {
    const std::string command = std::string(peer) + " " + std::to_string(passes) + " " +
                                std::to_string(int(kPeerLimitSeconds));
    if (!bench::PeerFigures(command, peerMs.data(), int(cases.size()))) peerMs.assign(cases.size(), -2);
  }
  std::printf("%-22s %-20s %8s %12s %14s %8s\n", "pattern", "text", "matches", "zia ms", "python re ms", "ratio");
  int status = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    int64_t found = 0;
    // The time covers compiling the pattern and allocating the buffers as well as searching.
    const double seconds = bench::BestOf(passes, [&] { found = FindAll(c.pattern, c.text); });
    // A failed case shows -1 matches and sets the exit status, but the remaining cases still run.
    if (found < 0) status = 1;
    char peerText[32], ratio[32] = "-";
    if (peerMs[i] >= 0) {
      std::snprintf(peerText, sizeof peerText, "%.2f", peerMs[i]);
      std::snprintf(ratio, sizeof ratio, "%.2f", seconds * 1000 / peerMs[i]);
    } else {
      std::snprintf(peerText, sizeof peerText, peerMs[i] == -1 ? "> %.0f s" : "n/a", kPeerLimitSeconds);
    }
    std::printf("%-22s %-20s %8lld %12.2f %14s %8s\n", c.pattern, c.shown, (long long)found, seconds * 1000, peerText,
                ratio);
  }
  return status;
}
