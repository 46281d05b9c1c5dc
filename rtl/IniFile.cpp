// Lines are kept as read, each with its own line end, and parsed again on
// every lookup: the file is small, and keeping no index means a write can
// never leave one stale. A line is a section header, a key line or neither
// (comments and anything else); only headers and key lines are ever
// matched, and only the one line a write owns is ever rewritten.
#include "rtl/IniFile.h"

#include "rtl/AtomicFile.h"
#include "rtl/PathResolver.h"
#include "rtl/Streams.h"

namespace {

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiUpperCase(a) == AsciiUpperCase(b);
}

// "[name]": the name, trimmed. ']' may be the second byte of a double-byte
// character, so it is looked for at character boundaries only.
bool SectionName(std::string_view text, std::string_view& name) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty() || t.front() != '[') return false;
  for (size_t i = 1; i < t.size(); i = NextCharPos(t, i)) {
    if (t[i] == ']') {
      name = TrimBlanks(t.substr(1, i - 1));
      return true;
    }
  }
  return false;
}

// "key=value", split at the first '=' (never a second byte), both trimmed,
// the value without one pair of matching quotes. Comment lines are never
// key lines.
bool KeyLine(std::string_view text, std::string_view& key, std::string_view& value) {
  const std::string_view t = TrimBlanks(text);
  if (t.empty() || t.front() == ';') return false;
  std::string_view dummy;
  if (SectionName(t, dummy)) return false;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  key = TrimBlanks(t.substr(0, eq));
  value = TrimBlanks(t.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return true;
}

}  // namespace

TIniFile::TIniFile(const AnsiString& fileName) : fileName_(fileName), toFile_(true) {
  const TResolvedPath path = ResolvePath(fileName, TPathUse::Open, TPathOrigin::Program);
  if (path.Status == TPathStatus::NoFile || path.Status == TPathStatus::NoFolder) return;
  if (!path.Found()) {
    opened_ = false;
    return;
  }
  try {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = stream.Size();
    if (size < 0 || size > kMaxFileBytes) {
      opened_ = false;
      return;
    }
    AnsiString bytes(size_t(size), '\0');
    if (stream.Read(bytes.data(), size) != size) {
      opened_ = false;
      return;
    }
    Parse(bytes);
  } catch (const EStreamError&) {
    opened_ = false;
  }
}

TIniFile::TIniFile(FromBytes, std::string_view bytes) { Parse(bytes); }

TIniFile::~TIniFile() { UpdateFile(); }

void TIniFile::Parse(std::string_view bytes) {
  bool endSeen = false;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t stop = bytes.find_first_of("\r\n", pos);
    Line line;
    if (stop == std::string_view::npos) {
      line.text = AnsiString(bytes.substr(pos));
      pos = bytes.size();
    } else {
      line.text = AnsiString(bytes.substr(pos, stop - pos));
      const size_t endLength = (bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n') ? 2 : 1;
      line.end = AnsiString(bytes.substr(stop, endLength));
      pos = stop + endLength;
      if (!endSeen) {
        newLine_ = line.end;
        endSeen = true;
      }
    }
    lines_.push_back(std::move(line));
  }
}

int TIniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i].text, name) && SameName(name, section)) return int(i);
  }
  return -1;
}

int TIniFile::SectionEnd(int header) const {
  for (size_t i = size_t(header) + 1; i < lines_.size(); ++i) {
    std::string_view name;
    if (SectionName(lines_[i].text, name)) return int(i);
  }
  return int(lines_.size());
}

int TIniFile::FindKey(int header, std::string_view key) const {
  const int end = SectionEnd(header);
  for (int i = header + 1; i < end; ++i) {
    std::string_view k, v;
    if (KeyLine(lines_[size_t(i)].text, k, v) && SameName(k, key)) return i;
  }
  return -1;
}

AnsiString TIniFile::ReadString(std::string_view section, std::string_view key, const AnsiString& def) const {
  const int header = FindSection(section);
  if (header < 0) return def;
  const int line = FindKey(header, key);
  if (line < 0) return def;
  std::string_view k, v;
  KeyLine(lines_[size_t(line)].text, k, v);
  return AnsiString(v);
}

void TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  if (!opened_) return;
  const int header = FindSection(section);
  if (header >= 0) {
    const int line = FindKey(header, key);
    if (line >= 0) {
      Line& l = lines_[size_t(line)];
      std::string_view k, v;
      KeyLine(l.text, k, v);
      AnsiString text = AnsiString(k) + "=" + AnsiString(value);
      if (text != l.text) {
        l.text = std::move(text);
        changed_ = true;
      }
      return;
    }
    // After the section's last non-empty line, so blank lines that part it
    // from the next section stay where they are.
    int last = header;
    for (int i = header + 1, end = SectionEnd(header); i < end; ++i) {
      if (!TrimBlanks(lines_[size_t(i)].text).empty()) last = i;
    }
    if (lines_[size_t(last)].end.empty()) lines_[size_t(last)].end = newLine_;
    lines_.insert(lines_.begin() + last + 1, Line{AnsiString(key) + "=" + AnsiString(value), newLine_});
    changed_ = true;
    return;
  }
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = newLine_;
  lines_.push_back(Line{"[" + AnsiString(section) + "]", newLine_});
  lines_.push_back(Line{AnsiString(key) + "=" + AnsiString(value), newLine_});
  changed_ = true;
}

bool TIniFile::UpdateFile() {
  if (!changed_ || !toFile_) return true;
  if (!opened_) return false;
  if (!WriteFileAtomic(fileName_, Bytes())) return false;
  changed_ = false;
  return true;
}

AnsiString TIniFile::Bytes() const {
  AnsiString out;
  for (const Line& l : lines_) {
    out += l.text;
    out += l.end;
  }
  return out;
}
