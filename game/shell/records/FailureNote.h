// What the player is told when the game ends by an error: the file that a
// needed step could not open or read. The steps that know note it as they
// fail; the game window shows the note once, in a box and on stderr, when
// the game ends by an error. Any thread.
#pragma once

#include "core/archives/Zofileman.h"
#include "rtl/Sysutils.h"

// files stands in for an archive that could not be opened (its folder is
// missing too): a file that fails in files is noted as that archive.
void NoteMissingArchive(const TFileMan* files, const AnsiString& archive);
// A file that a step needed and could not open or read, from files (may
// be null); the latest one is kept.
void NoteFailedFile(const AnsiString& name, const TFileMan* files = nullptr);
// Forgets the file noted: a new part of the game starts. The archives stay.
void ClearFailedFile();
// Forgets everything (the window's end, a new run).
void ClearFailureNotes();
// The line the player is told (CP932): the file noted, else the first
// missing archive, each named with '/' between folders; else fallback.
AnsiString FailureMessage(const AnsiString& fallback);
