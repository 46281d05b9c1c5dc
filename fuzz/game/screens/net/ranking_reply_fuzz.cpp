// Feeds a ranking server's reply to the line splitter in chunks and whole
// (the two must agree), then through the reply check and every body
// reader, whose results must stay within their bounds. The first byte
// picks the chunk sizes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/screens/net/RankProtocol.h"

namespace {

bool Same(const TStringList& a, const TStringList& b) {
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t pick = data[0];
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);

  TStringList whole;
  SplitLines(reply, whole);
  TStringList pieces;
  TLineSplitter splitter;
  // Chunk sizes cycle through 1 .. (pick & 15) + 1, offset by the high bits.
  const size_t span = size_t(pick & 15) + 1;
  size_t step = size_t(pick >> 4) % span;
  for (size_t at = 0; at < reply.size();) {
    const size_t n = step % span + 1;
    splitter.SplitLines(reply.substr(at, n), pieces);
    at += n;
    ++step;
  }
  splitter.Finish(pieces);
  if (!Same(whole, pieces)) std::abort();

  const int before = whole.Count();
  const int result = ParseReply(whole);
  if (whole.Count() > before) std::abort();
  if (result == 0 && whole.Count() > before - 3) std::abort();

  TStringList ids, titles, names;
  const int music = ReadMusicList(whole, ids, titles);
  if (music < 0 || music > whole.Count() || ids.Count() != music || titles.Count() != music) std::abort();
  for (int i = 0; i < music; ++i)
    if (ids[i].empty() || titles[i].empty()) std::abort();

  int32_t scores[kMaxRankingEntries];
  const int ranked = ParseRanking(whole, names, scores);
  if (ranked < 0 || ranked > kMaxRankingEntries || ranked > whole.Count() || names.Count() != ranked)
    std::abort();

  int32_t rank = 0;
  const int lines = whole.Count();
  const bool read = ReadUploadRank(whole, rank);
  if (lines > 0 ? whole.Count() != lines - 1 : read) std::abort();

  for (int i = 0; i < titles.Count(); ++i) {
    const AnsiString cut = CutText(titles[i], kTitleBytes);
    if (cut.size() > kTitleBytes) std::abort();
  }
  return 0;
}
