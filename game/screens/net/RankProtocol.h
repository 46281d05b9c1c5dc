// The online ranking's wire forms: the request texts and bodies, the
// splitting of a reply into lines, the reply check and the readers of its
// body records. Pure functions over bytes; the ranking screen and its
// transport (Sslcom) call them, and nothing here touches the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/StringList.h"
#include "rtl/Sysutils.h"

inline constexpr const char* kMusicListPath = "/cgi-bin/pelunari/prtnk/getmlist_vlte.cgi";
inline constexpr const char* kRankingPath = "/cgi-bin/pelunari/prtnk/getranking_vlte.cgi";
inline constexpr const char* kUploadPath = "/cgi-bin/pelunari/prtnk/putranking_vlte.cgi";

// The longest request text that is sent; a longer one is never cut, it
// fails before any connection.
inline constexpr size_t kMaxRequestBytes = 1023;
// The most ranking entries a reply gives.
inline constexpr int kMaxRankingEntries = 100;
// The bytes a title and a ranking name keep on screen.
inline constexpr size_t kTitleBytes = 32;
inline constexpr size_t kRankNameBytes = 20;

// "normal", "hard" or "easy" for the levels 0, 1 and 2; empty otherwise.
const char* LevelName(int level);

// Each of % & + = as %25 %26 %2B %3D; every other byte unchanged.
AnsiString EscapeValue(std::string_view text);

// "mid=" id "&level=" name, the ID escaped.
AnsiString RankingBody(std::string_view musicId, int level);
// The upload body: ID, password and music ID escaped, the score in decimal
// and the check value as 8 upper-case hexadecimal digits.
AnsiString UploadBody(std::string_view id, std::string_view password, std::string_view musicId,
                      int level, int32_t score, uint32_t check);

// The Host header's value: the host, with ":" and the port appended when
// the port is set and not the https port 443 (0 stands for that port).
AnsiString HostField(std::string_view host, int32_t port);

// The request texts, host being the Host header's value. False (out
// empty) when the text would pass kMaxRequestBytes.
bool BuildGetRequest(std::string_view host, std::string_view path, AnsiString& out);
bool BuildPostRequest(std::string_view host, std::string_view path, std::string_view body,
                      AnsiString& out);

// Cuts a reply into lines as its bytes arrive: CR, LF and the pair CR LF
// each end a line, also when the pair is split between two chunks; the
// text between two ends, possibly empty, is one line. Finish appends what
// is held after the last end when it is not empty.
class TLineSplitter {
 public:
  void SplitLines(std::string_view chunk, TStringList& lines);
  void Finish(TStringList& lines);

 private:
  std::string held_;
  bool afterCr_ = false;
};

// The whole reply in one chunk.
void SplitLines(std::string_view reply, TStringList& lines);

// The reply check: 0 with only the body lines left in lines, -1 for a
// malformed or failed reply, or the server's non-zero error code. An
// "ERROR:" last line is always a failure: "ERROR:0" and a code that is not
// a number give -1.
int ParseReply(TStringList& lines);

// The music list: ids and titles cleared, then one entry for each line
// whose first comma is neither its first nor its last byte. The count.
int ReadMusicList(const TStringList& lines, TStringList& ids, TStringList& titles);

// The ranking: names cleared, then one entry a line ("name,score"; without
// a comma an empty name and 0; a score that is not a number is 0), at most
// kMaxRankingEntries. The count.
int ParseRanking(const TStringList& lines, TStringList& names, int32_t (&scores)[kMaxRankingEntries]);

// The upload reply's first line: 7 bytes not examined, then the rank (0
// when not a number: outside the ranking). The line is removed. False when
// there is no line or it is shorter than 8 bytes.
bool ReadUploadRank(TStringList& lines, int32_t& rank);

// A text of at most n bytes stays whole; a longer one keeps n - 2 bytes,
// or n - 3 where that would split a double-byte character, and ends in a
// two-byte ellipsis. n is at least 3.
AnsiString CutText(std::string_view text, size_t n);

// A decimal integer: an optional sign and digits, nothing else, within 32
// bits.
bool ParseDecimal(std::string_view text, int32_t& value);
