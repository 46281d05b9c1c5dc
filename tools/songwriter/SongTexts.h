// The text files of a song folder: "SONG.ID", the note script "Song.txt",
// the animation script "Anime.txt" and sprite definition files. Plain C++
// with no library behind it, so the fuzz seeds can compile it in by path.
#pragma once

#include <string>
#include <vector>

namespace songwriter {

// Lines joined, each followed by eol.
std::string Lines(const std::vector<std::string>& lines, const std::string& eol = "\r\n");

// "SONG.ID": the format line of version ("VER1.11" for 111), the
// identifier, then filler lines up to count lines in all.
std::string SongIdFile(int version, const std::string& id, int count = 8);

// One line of "Song.txt". A rest has sound "@" and no key field.
struct TNote {
  std::string time{};
  std::string second = "0";
  std::string sound{};
  std::string key{};
  std::string words{};
};
std::string NoteLine(const TNote& note);
std::string SongScript(const std::vector<TNote>& notes);

// "Anime.txt": each section under its header, in the file's order.
struct TAnimeScript {
  std::vector<std::string> load{};
  std::vector<std::string> init{};
  std::vector<std::string> before{};
  std::vector<std::string> perform{};
  std::vector<std::string> after{};
};
std::string AnimeScript(const TAnimeScript& script);

// A definition file: the header, then one "cell,duration" line a frame.
struct TDefinitionFrame {
  int cell;
  std::string duration;
};
std::string Definition(const std::string& picture, int cellWidth, int cellHeight, bool loop,
                       const std::vector<TDefinitionFrame>& frames);

}  // namespace songwriter
