/*
 * Implements the system record: flags packed eight to a byte, a song table whose used entries stay
 * contiguous from index 0 and sorted, and a field table that fixes the save layout. Each level's
 * ranking row moves with its song whenever the table is sorted. Song lookup matches identifiers
 * only up to their first NUL. A new song is stored in the first empty slot and then sorted into
 * place. Serialize and operator== both walk the same field table, and Deserialize copies a loaded
 * record over this one only when its online ID holds its NUL.
 */
#include "game/shell/records/SysData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "game/shell/records/RecordLayout.h"
#include "plat/Clock.h"

namespace {

// Row order for CompareSongId: a song whose first two bytes match row r sorts before every song of
// a later row; any other prefix takes row 8, after all of them.
constexpr char kSongPrefixes[8][2] = {{'V', 'L'}, {'P', 'W'}, {'G', 'Y'}, {'X', 'M'},
                                      {'B', 'J'}, {'F', 'Q'}, {'W', 'D'}, {'H', 'N'}};
constexpr int kOtherPrefixRow = 8;
constexpr size_t kOnlineIdText = TSysData::kOnlineIdBytes - 1;

int PrefixRow(const TSongID& id) {
  for (int row = 0; row < kOtherPrefixRow; ++row) {
    if (id.Id[0] == kSongPrefixes[row][0] && id.Id[1] == kSongPrefixes[row][1]) return row;
  }
  return kOtherPrefixRow;
}

// The identifiers as texts of at most four bytes.
int CompareIdBytes(const TSongID& a, const TSongID& b) {
  // Bytes compare as unsigned and the walk stops at the first NUL both share, so "AB\0x" and
  // "AB\0y" are equal; FindSong matches with this rather than with TSongID's operator==, which
  // compares all four bytes.
  for (size_t i = 0; i < a.Id.size(); ++i) {
    const uint8_t x = uint8_t(a.Id[i]), y = uint8_t(b.Id[i]);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}

// Back to the defaults: score, stamp and check 0, and a name of four spaces.
void ClearRanking(TRankingData& r) { r = TRankingData(); }

// The four fields of a 16-byte ranking record sit back to back; the static_assert below ties kSize
// to the struct.
const TRecordField<TRankingData> kRankingFields[] = {
    {"Score", 0, 4, TFieldKind::Int32, [](TRankingData& r) -> void* { return &r.Score; }},
    {"Stamp", 4, 4, TFieldKind::Int32, [](TRankingData& r) -> void* { return &r.Stamp; }},
    {"CheckX", 8, 4, TFieldKind::Int32, [](TRankingData& r) -> void* { return &r.CheckX; }},
    {"Name", 12, 4, TFieldKind::Bytes, [](TRankingData& r) -> void* { return &r.Name; }},
};

static_assert(sizeof(TRankingData) == TRankingData::kSize && sizeof(TSongID) == 4);

// Fields run back to back from offset 0. Ranking is 3 x 256 records of 16 bytes (12288), each
// written through the ranking record's own layout, so OnlineId starts at 1048 + 12288 = 13336.
const TRecordField<TSysData> kSysFields[] = {
    {"GlobalFlags", 0, 8, TFieldKind::Bytes, [](TSysData& s) -> void* { return &s.GlobalFlags; }},
    {"SeenFlags", 8, 16, TFieldKind::Bytes, [](TSysData& s) -> void* { return &s.SeenFlags; }},
    {"Songs", 24, 1024, TFieldKind::Bytes, [](TSysData& s) -> void* { return &s.Songs; }},
    {"Ranking", 1048, 12288, TFieldKind::Records, [](TSysData& s) -> void* { return &s.Ranking; },
     uint32_t(TRankingData::kSize),
     [](const void* element, uint8_t* out) {
       static_cast<const TRankingData*>(element)->Serialize(std::span<uint8_t, TRankingData::kSize>(out, 16));
     },
     [](const uint8_t* in, void* element) {
       static_cast<TRankingData*>(element)->Deserialize(std::span<const uint8_t, TRankingData::kSize>(in, 16));
     }},
    {"OnlineId", 13336, 65, TFieldKind::Bytes, [](TSysData& s) -> void* { return &s.OnlineId; }},
    {"SongAvailable", 13401, 20, TFieldKind::Bytes, [](TSysData& s) -> void* { return &s.SongAvailable; }},
};

}  // namespace

// Id starts zeroed, so "AB" gives 'A', 'B', 0, 0; bytes past the fourth are dropped.
TSongID::TSongID(std::string_view text) {
  std::memcpy(Id.data(), text.data(), std::min(text.size(), Id.size()));
}

// "PW01" against "XM01" is -1 from the rows alone (1 before 3); "ZZ01" against "AB01" falls to the
// byte compare, since both are in row 8.
int CompareSongId(const TSongID& a, const TSongID& b) {
  const int ra = PrefixRow(a), rb = PrefixRow(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  return CompareIdBytes(a, b);
}

void TRankingData::Serialize(std::span<uint8_t, kSize> out) const {
  StoreRecordFields<TRankingData>(*this, Layout(), out);
}

void TRankingData::Deserialize(std::span<const uint8_t, kSize> in) {
  LoadRecordFields<TRankingData>(*this, Layout(), in);
}

std::span<const TRecordField<TRankingData>> TRankingData::Layout() { return kRankingFields; }

// A new record has the first story song available and everything else zero or default.
TSysData::TSysData() { SongAvailable[0] = 1; }

void TSysData::SetFlag(int n, bool on) {
  if (n < 0 || n >= kGlobalFlags) return;
  // Flag n lives in byte n / 8 at bit n % 8, so flag 10 is bit 2 (0x04) of byte 1; numbers outside
  // 0..63 are ignored.
  const uint8_t bit = uint8_t(1u << (n & 7));
  GlobalFlags[n >> 3] = on ? uint8_t(GlobalFlags[n >> 3] | bit) : uint8_t(GlobalFlags[n >> 3] & ~bit);
}

bool TSysData::GetFlag(int n) const { return n >= 0 && n < kGlobalFlags && (GlobalFlags[n >> 3] >> (n & 7) & 1) != 0; }

void TSysData::SetPictureSeen(int n) {
  // Same packing over 0..127; a seen flag can be set here but never cleared.
  if (n >= 0 && n < kSeenFlags) SeenFlags[n >> 3] = uint8_t(SeenFlags[n >> 3] | 1u << (n & 7));
}

bool TSysData::IsPictureSeen(int n) const {
  return n >= 0 && n < kSeenFlags && (SeenFlags[n >> 3] >> (n & 7) & 1) != 0;
}

int TSysData::FindSong(const TSongID& id, bool add) {
  // An empty identifier would be stored as an empty entry: never a song.
  if (id.Empty()) return -1;
  int at = 0;
  // Used entries are contiguous from index 0, so the scan stops at the first empty one, which is
  // also the slot a new song takes.
  for (; at < kSongs && !Songs[at].Empty(); ++at) {
    if (CompareIdBytes(Songs[at], id) == 0) return at;
  }
  if (at == kSongs || !add) return -1;
  Songs[at] = id;
  // Reset at every level so the new song starts with empty best scores, whatever the slot held.
  for (auto& level : Ranking) ClearRanking(level[at]);
  return SortSongs(at);
}

int TSysData::SortSongs(int at) {
  // Snapshots taken before anything is written back, since the write-back reads each entry from
  // its old index while overwriting others.
  const std::vector<TSongID> songs(std::begin(Songs), std::end(Songs));
  std::vector<std::array<TRankingData, kLevels>> ranks(kSongs);
  for (int i = 0; i < kSongs; ++i) {
    for (int level = 0; level < kLevels; ++level) ranks[size_t(i)][size_t(level)] = Ranking[level][i];
  }
  // order[i] is the old index of the entry that ends up at i; only the first used positions are
  // sorted and written, so empty slots stay where they are.
  std::vector<int> order(kSongs);
  std::iota(order.begin(), order.end(), 0);
  int used = 0;
  while (used < kSongs && !songs[size_t(used)].Empty()) ++used;
  // Insertion sort: an entry moves only past entries it sorts strictly
  // before, so equal ones keep their order.
  for (int i = 1; i < used; ++i) {
    const int moving = order[size_t(i)];
    int j = i;
    for (; j > 0 && CompareSongId(songs[size_t(moving)], songs[size_t(order[size_t(j - 1)])]) < 0; --j) {
      order[size_t(j)] = order[size_t(j - 1)];
    }
    order[size_t(j)] = moving;
  }
  // Example: with PW01 and XM02 in the table and VL05 added at 2, the sort gives order 2, 0, 1, so
  // VL05 moves to index 0, the others shift down, and 0 is returned.
  int now = at;
  for (int i = 0; i < used; ++i) {
    const int from = order[size_t(i)];
    if (from == at) now = i;
    if (from == i) continue;
    Songs[i] = songs[size_t(from)];
    for (int level = 0; level < kLevels; ++level) Ranking[level][i] = ranks[size_t(from)][size_t(level)];
  }
  return now;
}

TSongID TSysData::GetSongId(int i) const { return i >= 0 && i < kSongs ? Songs[i] : TSongID(); }

int TSysData::Entry(int8_t level, const TSongID& id) {
  if (level < 0 || level >= kLevels) return -1;
  return FindSong(id, false);
}

void TSysData::SetRanking(int8_t level, uint32_t score, std::string_view name, uint32_t check, const TSongID& id) {
  if (level < 0 || level >= kLevels) return;
  // A full table or an empty identifier gives -1 here, and nothing is stored.
  const int index = FindSong(id, true);
  if (index < 0) return;
  uint32_t stamp = plat::GetClock()->TickMs();
  // A stored stamp is never 0, the stamp a cleared entry holds.
  if (stamp == 0) stamp = 1;
  TRankingData& r = Ranking[level][index];
  r.Score = score;
  r.Stamp = stamp;
  // GetRankCheck XORs with the stamp again: check 0x1234 with stamp 0x10 is stored as 0x1224 and
  // read back as 0x1234.
  r.CheckX = check ^ stamp;
  // Zeroed first so a shorter name leaves no bytes of the previous one; a name longer than four
  // bytes is cut.
  std::memset(r.Name, 0, sizeof r.Name);
  std::memcpy(r.Name, name.data(), std::min(name.size(), sizeof r.Name));
}

uint32_t TSysData::GetScore(int8_t level, const TSongID& id) {
  const int index = Entry(level, id);
  return index < 0 ? 0 : Ranking[level][index].Score;
}

uint32_t TSysData::GetRankCheck(int8_t level, const TSongID& id) {
  const int index = Entry(level, id);
  // A song that was entered but never scored at this level reads back 0, since its check and its
  // stamp are both 0.
  if (index < 0) return 0xFFFFFFFFu;
  return Ranking[level][index].CheckX ^ Ranking[level][index].Stamp;
}

const char* TSysData::GetRankName(int8_t level, const TSongID& id) {
  const int index = Entry(level, id);
  // Points into the record; a four-byte name has no NUL after it.
  return index < 0 ? nullptr : Ranking[level][index].Name;
}

void TSysData::SetOnlineId(std::string_view text) {
  // At most 64 bytes are kept, so the 65th byte stays 0 after the memset, which is what IsValid
  // checks.
  const std::string_view kept = WholeCharPrefix(text, kOnlineIdText);
  if (kept.empty()) return;
  std::memset(OnlineId, 0, sizeof OnlineId);
  std::memcpy(OnlineId, kept.data(), kept.size());
}

// strnlen bounds the read to the 65 bytes even when no NUL is present.
AnsiString TSysData::GetOnlineId() const { return AnsiString(OnlineId, strnlen(OnlineId, sizeof OnlineId)); }

bool TSysData::IsValid() const { return HoldsNul(OnlineId, sizeof OnlineId); }

std::span<const TRecordField<TSysData>> TSysData::Layout() { return kSysFields; }

void TSysData::Serialize(std::span<uint8_t, kSize> out) const { StoreRecordFields<TSysData>(*this, Layout(), out); }

bool TSysData::Deserialize(std::span<const uint8_t, kSize> in) {
  // Loaded into a separate heap record, so a refused record leaves *this untouched.
  auto loaded = std::make_unique<TSysData>();
  LoadRecordFields<TSysData>(*loaded, Layout(), in);
  if (!loaded->IsValid()) return false;
  *this = *loaded;
  return true;
}

bool TSysData::operator==(const TSysData& other) const {
  // The field accessors take non-const records, hence the casts; nothing is written. Equality is
  // byte equality over the save layout's fields.
  auto& a = const_cast<TSysData&>(*this);
  auto& b = const_cast<TSysData&>(other);
  for (const TRecordField<TSysData>& f : Layout()) {
    if (std::memcmp(f.At(a), f.At(b), f.Size) != 0) return false;
  }
  return true;
}
