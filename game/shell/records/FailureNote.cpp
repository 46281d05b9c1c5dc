#include "game/shell/records/FailureNote.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TNotes {
  std::vector<std::pair<const TFileMan*, AnsiString>> archives;
  AnsiString file;
};

std::mutex notesLock;
TNotes notes;

// A game name as the player's file system shows it: '\' between folders
// becomes '/', never inside a double-byte character.
AnsiString Shown(const AnsiString& name) {
  AnsiString out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    if (IsLeadByte(uint8_t(out[i]))) {
      ++i;
      continue;
    }
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

}  // namespace

void NoteMissingArchive(const TFileMan* files, const AnsiString& archive) {
  std::lock_guard<std::mutex> g(notesLock);
  notes.archives.emplace_back(files, archive);
}

void NoteFailedFile(const AnsiString& name, const TFileMan* files) {
  std::lock_guard<std::mutex> g(notesLock);
  notes.file = name;
  // Everything read through a manager whose archive is missing fails:
  // the archive is what the player must mend.
  for (const auto& [manager, archive] : notes.archives)
    if (files != nullptr && manager == files) notes.file = archive;
}

void ClearFailedFile() {
  std::lock_guard<std::mutex> g(notesLock);
  notes.file.clear();
}

void ClearFailureNotes() {
  std::lock_guard<std::mutex> g(notesLock);
  notes = TNotes();
}

AnsiString FailureMessage(const AnsiString& fallback) {
  std::lock_guard<std::mutex> g(notesLock);
  AnsiString name = notes.file;
  if (name.empty() && !notes.archives.empty()) name = notes.archives.front().second;
  if (name.empty()) return fallback;
  return "「" + Shown(name) + "」が見つからないか、壊れています。";
}
