// The system record: what outlives every game. Global flags the scripts set
// across playthroughs, the album's picture-seen flags, the table of songs
// met (kept in a fixed order) with each song's best score per level, the
// online ranking's user ID and the story songs' availability. It is the
// first part of the system save. Game thread only.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "rtl/Sysutils.h"

template <typename T>
struct TRecordField;

// A song's four-character identifier; first byte 0 = empty.
struct TSongID {
  std::array<char, 4> Id{};

  TSongID() = default;
  // The first four bytes of text, zero-filled.
  explicit TSongID(std::string_view text);
  bool Empty() const { return Id[0] == 0; }
  bool operator==(const TSongID&) const = default;
};

// The song order: by prefix row ("VL", "PW", "GY", "XM", "BJ", "FQ", "WD",
// "HN", then every other prefix), then by the identifiers' bytes.
int CompareSongId(const TSongID& a, const TSongID& b);

// A best score. The check value is kept XORed with the entry's stamp.
struct TRankingData {
  static constexpr size_t kSize = 16;

  uint32_t Score = 0;
  uint32_t Stamp = 0;
  uint32_t CheckX = 0;
  char Name[4] = {' ', ' ', ' ', ' '};

  void Serialize(std::span<uint8_t, kSize> out) const;
  void Deserialize(std::span<const uint8_t, kSize> in);
  static std::span<const TRecordField<TRankingData>> Layout();
  bool operator==(const TRankingData&) const = default;
};

class TSysData {
 public:
  static constexpr size_t kSize = 13424;
  static constexpr int kGlobalFlags = 64;
  static constexpr int kSeenFlags = 128;
  static constexpr int kSongs = 256;
  static constexpr int kLevels = 3;
  static constexpr int kOnlineIdBytes = 65;
  static constexpr int kStorySongs = 20;

  TSysData();

  void SetFlag(int n, bool on);
  bool GetFlag(int n) const;
  void SetPictureSeen(int n);
  bool IsPictureSeen(int n) const;

  // The song's index in the table; with add, a new song is entered (with
  // empty best scores) and the table sorted again. -1 when missing, when
  // the table is full, or for an empty identifier.
  int FindSong(const TSongID& id, bool add);
  bool HasSong(const TSongID& id) { return FindSong(id, false) >= 0; }
  TSongID GetSongId(int i) const;

  // Stores a best score for level 0..2 (adding the song), stamped with the
  // process clock; a name shorter than four bytes is filled with zeros.
  void SetRanking(int8_t level, uint32_t score, std::string_view name, uint32_t check, const TSongID& id);
  uint32_t GetScore(int8_t level, const TSongID& id);
  // The check value SetRanking was given; 0xFFFFFFFF when there is none.
  uint32_t GetRankCheck(int8_t level, const TSongID& id);
  // The four name bytes, or null.
  const char* GetRankName(int8_t level, const TSongID& id);

  // Keeps at most 64 bytes of whole characters; an empty text changes
  // nothing.
  void SetOnlineId(std::string_view text);
  AnsiString GetOnlineId() const;

  // OnlineId holds its NUL.
  bool IsValid() const;
  void Serialize(std::span<uint8_t, kSize> out) const;
  // Takes a record in the file layout when it is valid; otherwise false,
  // and nothing changes.
  bool Deserialize(std::span<const uint8_t, kSize> in);
  static std::span<const TRecordField<TSysData>> Layout();
  bool operator==(const TSysData& other) const;

  uint8_t GlobalFlags[kGlobalFlags / 8] = {};
  uint8_t SeenFlags[kSeenFlags / 8] = {};
  TSongID Songs[kSongs];
  TRankingData Ranking[kLevels][kSongs];
  char OnlineId[kOnlineIdBytes] = {};
  uint8_t SongAvailable[kStorySongs] = {};

 private:
  // The song's index without adding, or -1 (also for a level outside 0..2).
  int Entry(int8_t level, const TSongID& id);
  // Sorts the table after song added was stored at index at; returns where
  // it now stands.
  int SortSongs(int at);
};
