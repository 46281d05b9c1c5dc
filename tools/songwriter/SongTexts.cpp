/*
 * Builds the text files of a song folder as strings. SongIdFile, SongScript, AnimeScript and
 * Definition each assemble a vector of lines and pass it to Lines, which ends every line with eol
 * (CRLF by default).
 */
#include "tools/songwriter/SongTexts.h"

#include <cstdio>

namespace songwriter {

std::string Lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string out;
  for (const std::string& line : lines) out += line + eol;
  return out;
}

std::string SongIdFile(int version, const std::string& id, int count) {
  char format[16];
  // Keeps the hundreds digit and the last two digits: 111 gives "VER1.11", and 1205 gives
  // "VER2.05".
  std::snprintf(format, sizeof format, "VER%d.%02d", (version / 100) % 10, version % 100);
  std::vector<std::string> lines = {format, id};
  while (int(lines.size()) < count) lines.push_back("-");
  return Lines(lines);
}

std::string NoteLine(const TNote& note) {
  std::string line = note.time + "," + note.second + "," + note.sound;
  // A rest drops the key field: {"10","0","@","","hi"} gives "10,0,@,hi", while any other sound
  // keeps an empty key as ",,".
  if (note.sound != "@") line += "," + note.key;
  return line + "," + note.words;
}

std::string SongScript(const std::vector<TNote>& notes) {
  std::vector<std::string> lines;
  for (const TNote& note : notes) lines.push_back(NoteLine(note));
  return Lines(lines);
}

std::string AnimeScript(const TAnimeScript& script) {
  std::vector<std::string> lines;
  const auto section = [&](const char* header, const std::vector<std::string>& body) {
    lines.push_back(header);
    lines.insert(lines.end(), body.begin(), body.end());
  };
  section("[Load]", script.load);
  section("[Init]", script.init);
  section("[Before]", script.before);
  section("[Perform]", script.perform);
  section("[After]", script.after);
  return Lines(lines);
}

std::string Definition(const std::string& picture, int cellWidth, int cellHeight, bool loop,
                       const std::vector<TDefinitionFrame>& frames) {
  std::vector<std::string> lines = {picture + "," + std::to_string(cellWidth) + "," + std::to_string(cellHeight) +
                                    "," + (loop ? "on" : "off")};
  for (const TDefinitionFrame& f : frames) lines.push_back(std::to_string(f.cell) + "," + f.duration);
  return Lines(lines);
}

}  // namespace songwriter
