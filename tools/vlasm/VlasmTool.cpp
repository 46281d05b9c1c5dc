// The assembler reads every source first, so labels, scripts and scenes
// may be used before they are defined. Each script's blocks are encoded
// with their jumps left open; then each block that can fall through gets a
// jump to the next block's first instruction (the machine's position runs
// across blocks, over the next block's header otherwise); then the blocks
// are laid out and the jumps filled in.
//
// Whether a block can fall through is decided by decoding its bytes the
// way the disassembler does, not by what the source said. So a block's
// disassembly, assembled again, gets the same decision and the same bytes,
// even where .bytes wrote something that decodes differently.
#include "tools/vlasm/VlasmTool.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "core/archives/Zopack.h"
#include "game/script/vm/Opcodes.h"
#include "game/script/vm/ScriptFiles.h"
#include "rtl/Sysutils.h"

namespace {

namespace fs = std::filesystem;

// A value with this bit set names a register: ParseValue ORs the register number into it, so "reg
// 3" becomes 0x80000003, which is negative as an int32_t.
constexpr uint32_t kRegisterBit = 0x80000000u;
// Registers are numbered 0 to 15; ParseValue rejects any other number after "reg".
constexpr int kRegisterCount = 16;
// Only the text operand of setstr (its second value) is held to this limit, and going over it is
// an error.
constexpr size_t kSetStrMaxBytes = 127;
constexpr size_t kMessageMaxBytes = 255;
// Applies to each piece of a message between markers and to each choice of select; going over it
// only warns.
constexpr size_t kPieceMaxBytes = 52;
// Message ids above this warn; register values never do, because the register bit makes them
// negative.
constexpr int32_t kMessageIdMax = 65535;

// The characters a line of the message window may not begin with.
constexpr const char* kNoLineStart[] = {
    "\x81\x42", "\x81\x41", "\x81\x76", "\x81\x78", "\x81\x6a", "\x81\x7a",
    "\x81\x70", "\x81\x49", "\x81\x48", "\x82\xc1", "\x82\xe1", "\x82\xe3",
    "\x82\xe5", "\x82\x9f", "\x82\xa1", "\x82\xa3", "\x82\xa5", "\x82\xa7",
};

// Decoding, shared by the fall-through decision and the disassembler: an
// instruction, or two bytes (or the last one) that are none.
struct TUnit {
  // Offset of the unit's first byte in the code buffer that was decoded.
  uint32_t at = 0;
  // An instruction's full length, 2 for an opcode that does not decode, or 1 for a lone last byte.
  uint32_t length = 0;
  int op = -1;  // -1: bytes that do not decode
};

// Walks from begin to end, reading a 16-bit opcode at each step. A reserved opcode, or one whose
// length runs past end, becomes a two-byte unit with op -1 and decoding goes on after it. The
// units cover the range with no gap. Example: three bytes left and an opcode of length 6 give a
// raw unit of 2 bytes, then a raw unit of 1.
std::vector<TUnit> DecodeRange(const std::vector<uint8_t>& code, uint32_t begin, uint32_t end) {
  std::vector<TUnit> units;
  uint32_t at = begin;
  while (at < end) {
    TUnit u;
    u.at = at;
    // Fewer than two bytes cannot hold an opcode, so the tail becomes a raw unit on its own.
    if (end - at < 2) {
      u.length = end - at;
    } else {
      const uint16_t op = LoadLE16(&code[at]);
      const uint32_t length = InstructionLength(op);
      // Taking exactly two bytes keeps the walk in step, so the next opcode is read from the
      // following two bytes.
      if (OpInfo(op).Reserved || length > end - at) {
        u.length = 2;
      } else {
        u.length = length;
        u.op = op;
      }
    }
    units.push_back(u);
    at += u.length;
  }
  return units;
}

// False only for jmp, ret, end, finish and scene, whose execution does not run into the following
// bytes. Layout asks this of a block's last unit, and an undecoded unit (op -1) counts as
// continuing.
bool Continues(int op) {
  return !(op == opJmp || op == opRet || op == opEnd || op == opFinish || op == opScene);
}

// Names use only ASCII letters, digits and underscore.
bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// A name is not empty and does not begin with a digit.
bool IsName(std::string_view s) {
  if (s.empty() || !IsNameStart(s[0])) return false;
  for (char c : s) {
    if (!IsNameChar(c)) return false;
  }
  return true;
}

// The script number a far call's script part names, or -1 (as the machine
// reads it).
int32_t FarScriptNumber(std::string_view name) {
  // Needs at least seven characters: "scr" in any case, then four decimal digits. Anything after
  // the seventh character is not looked at, so "Scr0042" and "scr0042x" both give 42.
  if (name.size() < 7) return -1;
  for (size_t i = 0; i < 3; ++i) {
    // Lowers an ASCII capital by adding 32, so the match is case-insensitive.
    const char c = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] + 32) : name[i];
    if (c != "scr"[i]) return -1;
  }
  int32_t n = 0;
  for (size_t i = 3; i < 7; ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// File indexes sources_; Line and Column count from 1, as At and ReadLine build them.
struct TLoc {
  int File = 0;
  int Line = 0;
  int Column = 0;
};

// One parsed operand: value holds an Int (with kRegisterBit for "reg N"), label holds a Label,
// text holds a String.
struct TValue {
  enum Kind { Int, Label, String } kind = Int;
  int32_t value = 0;
  std::string label;  // without "@"
  std::string text;   // CP932 of a literal
  // The operand's first column, used for its messages.
  int column = 0;
};

// A jump operand that names a label; Layout writes the 4-byte offset at instrAt + 2, just after
// the opcode.
struct TFixup {
  uint32_t instrAt = 0;  // in the block's code
  std::string label;
  TLoc loc;
};

// One .public block: its name and the instructions that follow the header and the name.
struct TBlock {
  std::string name;
  std::vector<uint8_t> code;
  std::vector<TFixup> fixups;
  // Where the block's header starts in the script's code; Layout sets it.
  uint32_t offset = 0;
  // The first instruction byte: the header, the name and one terminating zero. Example: offset 100
  // and name "main" give 100 + kLabelBlockHeaderBytes + 5.
  uint32_t Entry() const { return offset + kLabelBlockHeaderBytes + uint32_t(name.size()) + 1; }
};

// A label is a block index and a byte offset in that block's code; .public labels sit at offset 0
// and are the only public ones.
struct TLabel {
  size_t block = 0;
  uint32_t at = 0;  // in the block's code
  bool isPublic = false;
};

struct TScript {
  int32_t number = 0;
  TLoc loc;
  // Set by .stamp; left empty when the source has none.
  std::optional<uint32_t> stamp;
  std::vector<TBlock> blocks;
  std::map<std::string, TLabel> labels;
  // Receives strings as they are read and the blocks only in Write, so the strings come first.
  TQdrBuilder file;
};

// dates holds up to two MMDD, HHMM pairs in order; pairs not given stay 0.
struct TSceneDef {
  std::string name;  // CP932
  int32_t script = 0;
  std::string label;
  uint16_t dates[4] = {};
  TLoc loc;
};

// A literal or a name a check must look up once everything is read.
struct TLateCheck {
  // script is an index into scripts_, not a script number; text is the literal in CP932.
  enum Kind { FarCall, Scene } kind;
  size_t script = 0;
  std::string text;
  TLoc loc;
};

// Used once: Run reads every source, checks the late references, lays out each script and writes
// the files. file_, line_ and current_ carry the reading position across lines.
class TAssembler {
 public:
  // With strict set, every warning also fails the run.
  TAssembler(const std::vector<TVlasmSource>& sources, bool strict) : sources_(sources), strict_(strict) {}

  TVlasmResult Run();

 private:
  void Error(const TLoc& loc, const std::string& text) {
    result_.Messages.push_back({sources_[size_t(loc.File)].Name, loc.Line, loc.Column, false, text});
    result_.Failed = true;
  }
  // A warning is marked as one only when not strict; when strict it is an error that fails the
  // run.
  void Warn(const TLoc& loc, const std::string& text) {
    result_.Messages.push_back({sources_[size_t(loc.File)].Name, loc.Line, loc.Column, !strict_, text});
    if (strict_) result_.Failed = true;
  }
  TLoc At(int column) const { return {file_, line_, column}; }

  void ReadSource(int file);
  void ReadLine(std::string_view line);
  bool SplitOperands(std::string_view text, int column, std::vector<std::pair<std::string_view, int>>& parts);
  bool ParseValue(std::string_view text, int column, TValue& v);
  bool ParseLiteral(std::string_view text, int column, std::string& out);
  bool ParseInt(std::string_view text, int64_t min, int64_t max, int64_t& out) const;
  int32_t NewString(const std::string& text, const TLoc& loc);

  void Directive(std::string_view name, std::string_view rest, int column, int restColumn);
  void Instruction(std::string_view mnemonic, std::string_view rest, int column, int restColumn);
  void CheckMessage(const std::string& text, const TLoc& loc);
  bool NeedBlock(const TLoc& loc);
  void Emit(uint16_t op, std::optional<int32_t> operand = std::nullopt);

  void CheckLate();
  void Layout(TScript& s);
  void Write();

  // Held by reference, so the sources must outlive the assembler, as they do in Assemble.
  const std::vector<TVlasmSource>& sources_;
  bool strict_;
  TVlasmResult result_;
  std::vector<TScript> scripts_;
  // Script number to its index in scripts_; also used to find duplicate numbers.
  std::map<int32_t, size_t> scriptIndex_;
  // In declaration order, which is the order Write adds them to the scene table.
  std::vector<TSceneDef> scenes_;
  // Far call and scene literals, checked only once every source is read, since they may name
  // things defined later.
  std::vector<TLateCheck> late_;
  int file_ = 0;
  int line_ = 0;
  // Reset for each source, so a .script does not carry over into the next file.
  std::optional<size_t> current_;  // the script being read
};

// Each stage runs only if nothing has failed, except that Layout goes through every script even
// after one fails. On failure Files is cleared, so a caller gets either every file or none.
TVlasmResult TAssembler::Run() {
  for (int i = 0; i < int(sources_.size()); ++i) ReadSource(i);
  if (!result_.Failed) CheckLate();
  if (!result_.Failed) {
    for (TScript& s : scripts_) Layout(s);
  }
  if (!result_.Failed) Write();
  if (result_.Failed) result_.Files.clear();
  // Moving result_ out leaves the assembler spent.
  return std::move(result_);
}

// Splits on '\n' and drops one trailing '\r', so CRLF sources read the same. A last line without
// '\n' is still read, while a final '\n' adds no empty line.
void TAssembler::ReadSource(int file) {
  file_ = file;
  current_.reset();
  std::string_view text = sources_[size_t(file)].Text;
  line_ = 0;
  while (!text.empty()) {
    ++line_;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ReadLine(line);
  }
}

// Skips blanks; returns the new index.
size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

// Cuts the comment, then takes an optional "@name:" label and then one directive (beginning with
// '.') or mnemonic with the rest as its operands. The quote tracking with skipped escapes keeps a
// ';' or an escaped quote inside a literal from cutting the line.
void TAssembler::ReadLine(std::string_view line) {
  // Cut the comment: a ";" outside a literal.
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    // Skips the escaped character, so \" does not close the literal.
    if (quoted && line[i] == '\\') {
      ++i;
    } else if (line[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && line[i] == ';') {
      line = line.substr(0, i);
      break;
    }
  }
  size_t i = SkipBlanks(line, 0);
  if (i < line.size() && line[i] == '@') {
    const size_t start = i + 1;
    size_t j = start;
    while (j < line.size() && IsNameChar(line[j])) ++j;
    const std::string_view name = line.substr(start, j - start);
    // The colon must follow the name directly: "@loop :" fails.
    if (!IsName(name) || j >= line.size() || line[j] != ':') {
      Error(At(int(i) + 1), "a label is written @name:");
      return;
    }
    const TLoc loc = At(int(i) + 1);
    // A label needs both a .script and a .public to belong to.
    if (NeedBlock(loc)) {
      TScript& s = scripts_[*current_];
      if (s.labels.count(std::string(name))) {
        Error(loc, "duplicate label @" + std::string(name));
      } else {
        // The label marks the current end of the last block's code, which is where the next
        // emitted instruction starts. Example: with 12 bytes in the block, the label's offset is
        // 12.
        s.labels[std::string(name)] = {s.blocks.size() - 1, uint32_t(s.blocks.back().code.size()), false};
      }
    }
    // An instruction or directive may follow the label on the same line.
    i = SkipBlanks(line, j + 1);
  }
  // Trailing blanks.
  size_t end = line.size();
  while (end > i && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  line = line.substr(0, end);
  // A line holding only a label, or nothing, ends here.
  if (i >= line.size()) return;
  size_t j = i;
  const bool directive = line[i] == '.';
  if (directive) ++j;
  while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
  const std::string_view word = line.substr(i, j - i);
  const size_t restAt = SkipBlanks(line, j);
  const std::string_view rest = line.substr(restAt);
  if (directive) {
    // Columns are 1-based, hence the + 1.
    Directive(word, rest, int(i) + 1, int(restAt) + 1);
  } else {
    Instruction(word, rest, int(i) + 1, int(restAt) + 1);
  }
}

// Splits at commas outside quotes and trims each part. An empty part is an error, so "1,,2" and a
// trailing comma fail, while empty text means no operands. Each part keeps the column of its first
// non-blank character. The loop runs to i == size to close the last part.
bool TAssembler::SplitOperands(std::string_view text, int column,
                               std::vector<std::pair<std::string_view, int>>& parts) {
  parts.clear();
  if (text.empty()) return true;
  size_t start = 0;
  bool quoted = false;
  for (size_t i = 0; i <= text.size(); ++i) {
    // Together with the loop's own ++i this steps over the escape and the character it escapes.
    if (i < text.size() && quoted && text[i] == '\\') {
      ++i;
      continue;
    }
    if (i < text.size() && text[i] == '"') quoted = !quoted;
    if (i == text.size() || (!quoted && text[i] == ',')) {
      size_t a = SkipBlanks(text, start);
      size_t b = std::min(i, text.size());
      while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
      if (a == b) {
        Error(At(column + int(a)), "an operand is missing");
        return false;
      }
      parts.emplace_back(text.substr(a, b - a), column + int(a));
      start = i + 1;
    }
  }
  return true;
}

// Hex is "0x" and digits up to 0xFFFFFFFF; decimal is an optional '-' and digits. No '+', blanks
// or empty digits; "0x" alone goes to the decimal branch and fails at 'x'. The result must lie in
// [min, max].
bool TAssembler::ParseInt(std::string_view t, int64_t min, int64_t max, int64_t& out) const {
  if (t.empty()) return false;
  int64_t v = 0;
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    for (size_t i = 2; i < t.size(); ++i) {
      const char c = t[i];
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      v = v * 16 + d;
      // Checking at each digit stops a long input from overflowing int64_t.
      if (v > 0xFFFFFFFFll) return false;
    }
    // A hex value is a 32-bit pattern.
    if (min < 0 && v > 0x7FFFFFFFll) v -= 0x100000000ll;
  } else {
    size_t i = 0;
    const bool negative = t[0] == '-';
    if (negative) i = 1;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      v = v * 10 + (t[i] - '0');
      if (v > 0x100000000ll) return false;
    }
    if (negative) v = -v;
  }
  if (v < min || v > max) return false;
  out = v;
  return true;
}

// The operand must be a whole quoted literal. Runs of plain UTF-8 are converted to CP932 strictly,
// while each \xHH byte goes in as it is, between those runs. \n and \p stay as a backslash and a
// letter, which is how CheckMessage finds the markers.
bool TAssembler::ParseLiteral(std::string_view t, int column, std::string& out) {
  out.clear();
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') {
    Error(At(column), "a text is written in double quotes on one line");
    return false;
  }
  std::string plain;
  // Converts the plain text gathered so far; at is the column blamed if a character has no CP932
  // code.
  auto flush = [&](int at) {
    if (plain.empty()) return true;
    AnsiString cp932;
    if (!Utf8ToCp932Strict(plain, cp932)) {
      Error(At(at), "the text has a character that CP932 lacks");
      return false;
    }
    out += cp932;
    plain.clear();
    return true;
  };
  // The loop stays inside the quotes.
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    const uint8_t c = uint8_t(t[i]);
    const int col = column + int(i);
    if (c == '"') {
      Error(At(col), "a double quote inside a text is written \\\"");
      return false;
    }
    if (c < 0x20 || c == 0x7F) {
      Error(At(col), "a control character inside a text");
      return false;
    }
    if (c != '\\') {
      plain += char(c);
      continue;
    }
    // The escape's letter must lie before the closing quote.
    if (i + 2 >= t.size()) {
      Error(At(col), "an escape is cut off");
      return false;
    }
    const char e = t[++i];
    if (e == 'n' || e == 'p') {
      plain += '\\';
      plain += e;
    } else if (e == '\\') {
      plain += '\\';
    } else if (e == '"') {
      plain += '"';
    } else if (e == 'x') {
      int64_t byte = 0;
      // Needs two characters before the closing quote and reuses ParseInt by adding "0x", in range
      // 0 to 255.
      if (i + 2 >= t.size() || !ParseInt("0x" + std::string(t.substr(i + 1, 2)), 0, 255, byte)) {
        Error(At(col), "\\x takes two hex digits");
        return false;
      }
      // Flushing first keeps the raw byte after the text that came before it.
      if (!flush(col)) return false;
      out += char(byte);
      // With the loop's ++i this steps past both hex digits.
      i += 2;
    } else {
      Error(At(col), std::string("unknown escape \\") + e);
      return false;
    }
  }
  return flush(column);
}

// Adds the text to the current script's string table and returns what AddString gives, the value a
// push carries. An over-long text is still added after the error, and Run then drops all output.
int32_t TAssembler::NewString(const std::string& text, const TLoc& loc) {
  if (text.size() > kStringTextMaxBytes) Error(loc, "a text over 65532 bytes");
  return scripts_[*current_].file.AddString(text);
}

// The first character picks the kind; t is never empty, since SplitOperands rejects empty parts.
// "reg" needs a blank after it: "reg 3" is a register, while "reg3" falls through to the integer
// parse and fails.
bool TAssembler::ParseValue(std::string_view t, int column, TValue& v) {
  v = TValue();
  v.column = column;
  if (t[0] == '@') {
    v.kind = TValue::Label;
    v.label = std::string(t.substr(1));
    if (!IsName(v.label)) {
      Error(At(column), "a bad label name");
      return false;
    }
    return true;
  }
  if (t[0] == '"') {
    v.kind = TValue::String;
    return ParseLiteral(t, column, v.text);
  }
  if (t.substr(0, 3) == "reg" && t.size() > 3 && (t[3] == ' ' || t[3] == '\t')) {
    int64_t n = 0;
    const std::string_view digits = t.substr(SkipBlanks(t, 3));
    if (!ParseInt(digits, 0, kRegisterCount - 1, n)) {
      Error(At(column), "reg takes a register number 0 to 15");
      return false;
    }
    v.value = int32_t(kRegisterBit | uint32_t(n));
    return true;
  }
  int64_t n = 0;
  if (!ParseInt(t, INT32_MIN, INT32_MAX, n)) {
    Error(At(column), "not a value: " + std::string(t));
    return false;
  }
  v.value = int32_t(n);
  return true;
}

// Code needs a current script that already has a .public block to go into.
bool TAssembler::NeedBlock(const TLoc& loc) {
  if (!current_) {
    Error(loc, "code outside a .script");
    return false;
  }
  if (scripts_[*current_].blocks.empty()) {
    Error(loc, "code before the first .public");
    return false;
  }
  return true;
}

// Appends the opcode and, if given, its 4-byte operand to the last block of the current script.
void TAssembler::Emit(uint16_t op, std::optional<int32_t> operand) {
  std::vector<uint8_t>& code = scripts_[*current_].blocks.back().code;
  PutU16(code, op);
  if (operand) PutU32(code, uint32_t(*operand));
}

// MMDD and HHMM of a scene: 0 or a real date; a real time.
bool ValidDate(int64_t mmdd) {
  // February has 28 days here, so 0229 is rejected; index 0 is unused.
  static const int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mmdd == 0) return true;
  // Example: 1231 gives month 12, day 31, valid; 1301 and 0431 are not.
  const int64_t m = mmdd / 100, d = mmdd % 100;
  return mmdd > 0 && m >= 1 && m <= 12 && d >= 1 && d <= kDays[m];
}

// Example: 2359 is valid; 2400 and 1260 are not.
bool ValidTime(int64_t hhmm) { return hhmm >= 0 && hhmm / 100 <= 23 && hhmm % 100 <= 59; }

void TAssembler::Directive(std::string_view name, std::string_view rest, int column, int restColumn) {
  const TLoc loc = At(column);
  std::vector<std::pair<std::string_view, int>> parts;
  if (!SplitOperands(rest, restColumn, parts)) return;
  auto count = [&](size_t n) {
    if (parts.size() == n) return true;
    Error(loc, std::string(name) + " takes " + std::to_string(n) + (n == 1 ? " operand" : " operands"));
    return false;
  };
  // Opens a new script and makes it current. Numbers are unique over all sources, and the script
  // has no blocks until its first .public.
  if (name == ".script") {
    int64_t n = 0;
    if (!count(1)) return;
    if (!ParseInt(parts[0].first, 0, kScriptNoMax, n)) {
      Error(At(parts[0].second), ".script takes a number 0 to 9999");
      return;
    }
    if (scriptIndex_.count(int32_t(n))) {
      Error(loc, "script " + std::to_string(n) + " appears twice");
      return;
    }
    scriptIndex_[int32_t(n)] = scripts_.size();
    current_ = scripts_.size();
    TScript s;
    s.number = int32_t(n);
    s.loc = loc;
    s.file.ScriptNo = uint32_t(n);
    scripts_.push_back(std::move(s));
  } else if (name == ".public") {
    if (!count(1)) return;
    if (!current_) {
      Error(loc, "code outside a .script");
      return;
    }
    const std::string label(parts[0].first);
    if (!IsName(label)) {
      Error(At(parts[0].second), "a label name is letters, digits and _, not beginning with a digit");
      return;
    }
    TScript& s = scripts_[*current_];
    if (s.labels.count(label)) {
      Error(At(parts[0].second), "duplicate label @" + label);
      return;
    }
    s.blocks.push_back(TBlock{label, {}, {}, 0});
    s.labels[label] = {s.blocks.size() - 1, 0, true};
  } else if (name == ".string") {
    TValue v;
    if (!current_) {
      Error(loc, "code outside a .script");
      return;
    }
    if (!count(1)) return;
    if (!ParseLiteral(parts[0].first, parts[0].second, v.text)) return;
    NewString(v.text, At(parts[0].second));
  } else if (name == ".stamp") {
    int64_t n = 0;
    if (!count(1)) return;
    if (!current_) {
      Error(loc, "code outside a .script");
      return;
    }
    if (!ParseInt(parts[0].first, 0, 0xFFFFFFFEll, n)) {
      Error(At(parts[0].second), ".stamp takes a 32-bit value other than 0xFFFFFFFF");
      return;
    }
    scripts_[*current_].stamp = uint32_t(n);
  } else if (name == ".bytes") {
    if (parts.empty()) {
      Error(loc, ".bytes takes at least one byte");
      return;
    }
    if (!NeedBlock(loc)) return;
    std::vector<uint8_t> bytes;
    for (const auto& [text, col] : parts) {
      int64_t b = 0;
      if (!ParseInt(text, 0, 255, b)) {
        Error(At(col), ".bytes takes bytes 0 to 255");
        return;
      }
      bytes.push_back(uint8_t(b));
    }
    Warn(loc, ".bytes writes raw code");
    std::vector<uint8_t>& code = scripts_[*current_].blocks.back().code;
    code.insert(code.end(), bytes.begin(), bytes.end());
  } else if (name == ".scene") {
    if (parts.size() != 3 && parts.size() != 5 && parts.size() != 7) {
      Error(loc, ".scene takes a name, a script, a label, and up to two MMDD, HHMM pairs");
      return;
    }
    TSceneDef d;
    d.loc = loc;
    if (!ParseLiteral(parts[0].first, parts[0].second, d.name)) return;
    int64_t n = 0;
    if (!ParseInt(parts[1].first, 0, kScriptNoMax, n)) {
      Error(At(parts[1].second), "a script number 0 to 9999");
      return;
    }
    d.script = int32_t(n);
    d.label = std::string(parts[2].first);
    if (!IsName(d.label)) {
      Error(At(parts[2].second), "a bad label name");
      return;
    }
    for (size_t i = 3; i < parts.size(); ++i) {
      // Odd operands (3, 5) are dates and even ones (4, 6) times, stored in dates[0..3] in that
      // order.
      const bool date = i % 2 == 1;
      if (!ParseInt(parts[i].first, 0, 9999, n) || !(date ? ValidDate(n) : ValidTime(n))) {
        Error(At(parts[i].second), date ? "not a date MMDD" : "not a time HHMM");
        return;
      }
      d.dates[i - 3] = uint16_t(n);
    }
    // Counted in CP932 bytes, after ParseLiteral converted the name.
    if (d.name.empty() || d.name.size() > kSceneNameMaxBytes) {
      Error(At(parts[0].second), "a scene name is 1 to 63 bytes");
      return;
    }
    for (const TSceneDef& other : scenes_) {
      if (other.name == d.name) {
        Error(At(parts[0].second), "scene " + std::string(parts[0].first) + " appears twice");
        return;
      }
    }
    if (scenes_.size() == size_t(kSceneSlots)) {
      Error(loc, "more than 1024 scenes");
      return;
    }
    scenes_.push_back(std::move(d));
  } else {
    Error(loc, "unknown directive " + std::string(name));
  }
}

// Gives warnings only. Splits the text at \n and \p markers and checks each piece's length and its
// first two bytes against kNoLineStart. NextCharPos steps over whole characters, so a byte inside
// a character is never taken for a marker.
void TAssembler::CheckMessage(const std::string& text, const TLoc& loc) {
  if (text.size() > kMessageMaxBytes) Warn(loc, "a message over 255 bytes is cut");
  // The pieces between the markers, cut at character boundaries.
  size_t start = 0;
  size_t i = 0;
  auto piece = [&](size_t end) {
    const std::string_view p = std::string_view(text).substr(start, end - start);
    if (p.size() > kPieceMaxBytes) Warn(loc, "a piece of a message over 52 bytes");
    for (const char* c : kNoLineStart) {
      if (p.substr(0, 2) == c) {
        Warn(loc, "a piece of a message begins with a character that may not begin a line");
        break;
      }
    }
  };
  while (i < text.size()) {
    if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'p')) {
      piece(i);
      i += 2;
      start = i;
    } else {
      i = NextCharPos(text, i);
    }
  }
  // The last piece is checked even when it is empty.
  piece(text.size());
}

// Finds the opcode by mnemonic among non-reserved entries. Int and Target instructions take
// exactly one operand, written inline. Other instructions take either no operands or exactly Args
// values, which are emitted as pushes in source order before the opcode.
void TAssembler::Instruction(std::string_view mnemonic, std::string_view rest, int column, int restColumn) {
  const TLoc loc = At(column);
  int op = -1;
  for (int i = 0; i < kOpcodeCount; ++i) {
    if (!kOpcodes[size_t(i)].Reserved && kOpcodes[size_t(i)].Mnemonic == mnemonic) op = i;
  }
  if (op < 0) {
    Error(loc, "unknown mnemonic " + std::string(mnemonic));
    return;
  }
  if (!NeedBlock(loc)) return;
  const TOpInfo& info = kOpcodes[size_t(op)];
  std::vector<std::pair<std::string_view, int>> parts;
  if (!SplitOperands(rest, restColumn, parts)) return;
  std::vector<TValue> values;
  for (const auto& [text, col] : parts) {
    TValue v;
    if (!ParseValue(text, col, v)) return;
    values.push_back(std::move(v));
  }
  const std::string name(mnemonic);
  TScript& s = scripts_[*current_];
  TBlock& block = s.blocks.back();

  if (info.Operand != TOperandKind::None) {
    if (values.size() != 1) {
      Error(loc, name + " takes one operand");
      return;
    }
    TValue& v = values[0];
    if (info.Operand == TOperandKind::Int) {
      if (v.kind == TValue::Label) {
        Error(At(v.column), "push takes a value, not a label");
        return;
      }
      // A string operand is replaced by what NewString returns.
      Emit(uint16_t(op), v.kind == TValue::String ? NewString(v.text, At(v.column)) : v.value);
      return;
    }
    if (v.kind == TValue::String) {
      Error(At(v.column), name + " takes a label or an offset");
      return;
    }
    // The fixup records where the opcode starts, before Emit. A label's value is 0 until Layout
    // fills it in, while a numeric offset is written as given.
    if (v.kind == TValue::Label) block.fixups.push_back({uint32_t(block.code.size()), v.label, At(v.column)});
    Emit(uint16_t(op), v.value);
    return;
  }
  // Shuffle instructions never take operands; the others take none or exactly Args.
  if (!values.empty() && (info.Args == 0 || info.Shuffle || values.size() != info.Args)) {
    if (info.Args == 0 || info.Shuffle) {
      Error(loc, name + " takes no operands");
    } else {
      Error(loc, name + " takes " + std::to_string(info.Args) + (info.Args == 1 ? " operand" : " operands") +
                     " or none");
    }
    return;
  }
  std::vector<int32_t> pushed;
  for (TValue& v : values) {
    if (v.kind == TValue::Label) {
      Error(At(v.column), name + " takes values, not labels");
      return;
    }
  }
  // Far calls and scene names can only be checked once every source is read, so they wait in
  // late_.
  for (size_t i = 0; i < values.size(); ++i) {
    TValue& v = values[i];
    const TLoc vloc = At(v.column);
    if (v.kind == TValue::String) {
      // Only the second value of setstr, its text, is held to the register's size.
      if (op == opSetStr && i == 1 && v.text.size() > kSetStrMaxBytes) Error(vloc, "a string register holds 127 bytes");
      if (op == opMsg) CheckMessage(v.text, vloc);
      if (op == opSelect && v.text.size() > kPieceMaxBytes) Warn(vloc, "a choice over 52 bytes");
      if (op == opFarCall) late_.push_back({TLateCheck::FarCall, *current_, v.text, vloc});
      if (op == opScene) late_.push_back({TLateCheck::Scene, *current_, v.text, vloc});
      v.value = NewString(v.text, vloc);
    }
    if (op == opMsg && v.value > kMessageIdMax) Warn(vloc, "a message id over 65535 keeps no read mark");
    pushed.push_back(v.value);
  }
  // The values are pushed in source order, then the instruction runs.
  for (int32_t value : pushed) Emit(opPush, value);
  Emit(uint16_t(op));
}

// A far call's text is "label" or "::label" for its own script, or "scrNNNN::label" for another;
// the label must be .public there. A scene literal must match some .scene, and each .scene must
// name a .public of an existing script.
void TAssembler::CheckLate() {
  auto publicIn = [&](size_t script, const std::string& label) {
    const auto it = scripts_[script].labels.find(label);
    return it != scripts_[script].labels.end() && it->second.isPublic;
  };
  for (const TLateCheck& c : late_) {
    if (c.kind == TLateCheck::Scene) {
      bool found = false;
      for (const TSceneDef& d : scenes_) found = found || d.name == c.text;
      if (!found) Error(c.loc, "no .scene declares this scene");
      continue;
    }
    std::string_view label = c.text;
    size_t script = c.script;
    const size_t sep = label.find("::");
    if (sep != std::string_view::npos) {
      const std::string_view part = label.substr(0, sep);
      label = label.substr(sep + 2);
      // An empty part before "::" keeps the calling script.
      if (!part.empty()) {
        const int32_t n = FarScriptNumber(part);
        const auto it = scriptIndex_.find(n);
        if (n < 0 || it == scriptIndex_.end()) {
          Error(c.loc, "the far call names no script of this program");
          continue;
        }
        script = it->second;
      }
    }
    if (!publicIn(script, std::string(label))) Error(c.loc, "the far call names no .public of its script");
  }
  for (const TSceneDef& d : scenes_) {
    const auto it = scriptIndex_.find(d.script);
    if (it == scriptIndex_.end()) {
      Error(d.loc, "the scene names no script of this program");
    } else if (!publicIn(it->second, d.label)) {
      Error(d.loc, "the scene names no .public of script " + std::to_string(d.script));
    }
  }
}

// Three passes in order: add the fall-through jumps, then give each block its offset, then fill in
// the label jumps. Offsets must come after the added jumps, since those change block sizes.
void TAssembler::Layout(TScript& s) {
  // A block that can fall through jumps over the next block's header.
  for (size_t b = 0; b + 1 < s.blocks.size(); ++b) {
    TBlock& block = s.blocks[b];
    const std::vector<TUnit> units = DecodeRange(block.code, 0, uint32_t(block.code.size()));
    // An empty block also falls through; the last block gets no jump, since the loop stops before
    // it.
    if (units.empty() || Continues(units.back().op)) {
      // Jumps count from their own first byte, so the 6 bytes of this jump, the next header and
      // its name with its zero land on the next block's entry. Example: a next block named "loop"
      // gives 6 + kLabelBlockHeaderBytes + 5.
      const uint32_t over = 6 + kLabelBlockHeaderBytes + uint32_t(s.blocks[b + 1].name.size()) + 1;
      PutU16(block.code, opJmp);
      PutU32(block.code, over);
    }
  }
  uint32_t offset = 0;
  for (TBlock& block : s.blocks) {
    block.offset = offset;
    // Each block takes its header, its name with a zero byte, and its code.
    offset += kLabelBlockHeaderBytes + uint32_t(block.name.size()) + 1 + uint32_t(block.code.size());
  }
  for (TBlock& block : s.blocks) {
    for (const TFixup& f : block.fixups) {
      const auto it = s.labels.find(f.label);
      if (it == s.labels.end()) {
        bool elsewhere = false;
        // Searching the other scripts only picks the message; the label still does not resolve.
        for (const TScript& other : scripts_) elsewhere = elsewhere || other.labels.count(f.label);
        Error(f.loc, elsewhere ? "@" + f.label + " is in another script" : "undefined label @" + f.label);
        continue;
      }
      const uint32_t target = s.blocks[it->second.block].Entry() + it->second.at;
      const uint32_t from = block.Entry() + f.instrAt;
      // Unsigned subtraction wraps, so a backward jump is stored as two's complement: target 10
      // from 30 gives 0xFFFFFFEC, that is -20.
      const uint32_t d = target - from;
      // Writes the offset low byte first, into the four bytes after the 2-byte opcode.
      for (int i = 0; i < 4; ++i) block.code[f.instrAt + 2 + size_t(i)] = uint8_t(d >> (8 * i));
    }
  }
}

// Writes one file per script, named by ScriptFileName, and a Scene.tbl only when scenes were
// declared. A scene enters at its block's Entry, since a public label always sits at its block's
// offset 0.
void TAssembler::Write() {
  for (TScript& s : scripts_) {
    s.file.Stamp = s.stamp;
    // The strings are in place; the blocks go in now.
    for (const TBlock& b : s.blocks) s.file.AddBlock(b.name, b.code);
    result_.Files.push_back({ScriptFileName(s.number), s.file.Build()});
  }
  if (scenes_.empty()) return;
  TSceneTableBuilder table;
  for (const TSceneDef& d : scenes_) {
    // CheckLate has already ensured the script and label exist, so at() finds them.
    const TScript& s = scripts_[scriptIndex_.at(d.script)];
    const TLabel& l = s.labels.at(d.label);
    table.Add({d.name, uint32_t(d.script), s.blocks[l.block].Entry(), d.dates[0], d.dates[1], d.dates[2],
               d.dates[3]});
  }
  result_.Files.push_back({"Scene.tbl", table.Build()});
}

// Example: Hex(0x1A, 2) gives "0x1A"; digits is the zero-padded width.
std::string Hex(uint32_t v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", digits, unsigned(v));
  return buf;
}

// A CP932 text as a literal that assembles to the same bytes.
std::string Literal(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t c = uint8_t(text[i]);
    // \n and \p markers stay as they are; any other backslash is doubled so ParseLiteral reads it
    // back as one.
    if (c == '\\') {
      const char next = i + 1 < text.size() ? text[i + 1] : '\0';
      if (next == 'n' || next == 'p') {
        out += '\\';
        out += next;
        i += 2;
      } else {
        out += "\\\\";
        ++i;
      }
      continue;
    }
    if (c == '"') {
      out += "\\\"";
      ++i;
      continue;
    }
    // Printable ASCII goes as itself; a quote was escaped above.
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
      ++i;
      continue;
    }
    // A byte of 0x80 or more starts a character that NextCharPos spans whole; a control byte
    // stands alone.
    const size_t next = c >= 0x80 ? NextCharPos(text, i) : i + 1;
    const std::string_view ch = text.substr(i, next - i);
    std::string utf8;
    AnsiString back;
    // Only characters that come back as the same bytes are written as
    // themselves; CP932 has a few codes that share one character.
    if (c >= 0x80 && Cp932ToUtf8Strict(ch, utf8) && Utf8ToCp932Strict(utf8, back) && back == ch) {
      out += utf8;
    } else {
      // Anything else is written byte by byte as \xHH, which ParseLiteral puts back raw.
      for (char b : ch) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", unsigned(uint8_t(b)));
        out += buf;
      }
    }
    i = next;
  }
  return out + "\"";
}

}  // namespace

// Gives "file:line:column: text", with "warning: " before the text for warnings.
std::string FormatMessage(const TVlasmMessage& m) {
  return m.File + ":" + std::to_string(m.Line) + ":" + std::to_string(m.Column) + ": " +
         (m.Warning ? "warning: " : "") + m.Text;
}

TVlasmResult Assemble(const std::vector<TVlasmSource>& sources, bool warningsAsErrors) {
  return TAssembler(sources, warningsAsErrors).Run();
}

// Checks the header and that both areas lie in the file, splits the code into label blocks by
// their length fields, reads the strings, then decodes each block from its entry. Output comes in
// the order Assemble reads: script number, stamp, strings, then blocks. On error, text stays empty
// and error says why.
bool Disassemble(const std::vector<uint8_t>& bytes, std::string& text, std::string& error) {
  text.clear();
  if (bytes.size() < kQdrHeaderBytes) {
    error = "the header is cut off";
    return false;
  }
  const uint8_t* h = bytes.data();
  const uint64_t codeOffset = LoadLE32(h + kQdrCodeOffsetOffset), codeSize = LoadLE32(h + kQdrCodeSizeOffset);
  const uint64_t stringOffset = LoadLE32(h + kQdrStringOffsetOffset), stringSize = LoadLE32(h + kQdrStringSizeOffset);
  const uint32_t labelCount = LoadLE32(h + kQdrLabelCountOffset), stringCount = LoadLE32(h + kQdrStringCountOffset);
  // 64-bit sums of 32-bit fields cannot wrap. A string size of 0 means no strings, whatever the
  // offset says.
  if (codeOffset + codeSize > bytes.size() || (stringSize != 0 && stringOffset + stringSize > bytes.size())) {
    error = "an area lies outside the file";
    return false;
  }
  const std::vector<uint8_t> code(bytes.begin() + int64_t(codeOffset), bytes.begin() + int64_t(codeOffset + codeSize));
  struct TPart {
    uint32_t at, end, entry;
    std::string name;
  };
  std::vector<TPart> blocks;
  uint64_t at = 0;
  for (uint32_t i = 0; i < labelCount; ++i) {
    if (at + kLabelBlockHeaderBytes > codeSize) {
      error = "a label block lies outside the code";
      return false;
    }
    // A block starts with its total length (32 bits) and its name length (16 bits), which includes
    // the name's terminating zero.
    const uint64_t length = LoadLE32(&code[at]), nameBytes = LoadLE16(&code[at + 4]);
    if (nameBytes < 1 || length < kLabelBlockHeaderBytes + nameBytes || at + length > codeSize ||
        code[at + kLabelBlockHeaderBytes + nameBytes - 1] != 0) {
      error = "a label block does not hold together";
      return false;
    }
    const char* name = reinterpret_cast<const char*>(&code[at + kLabelBlockHeaderBytes]);
    // The name stops at its first zero byte.
    blocks.push_back({uint32_t(at), uint32_t(at + length), uint32_t(at + kLabelBlockHeaderBytes + nameBytes),
                      std::string(name, strnlen(name, nameBytes))});
    at += length;
  }
  std::vector<std::string> strings;
  if (stringSize != 0) {
    uint64_t s = 0;
    for (uint32_t i = 0; i < stringCount; ++i) {
      if (s + kStringEntryHeaderBytes > stringSize) {
        error = "a string lies outside the string area";
        return false;
      }
      // Each string entry starts with its total length and ends with a zero; the text starts 2
      // bytes in and spans length - 3 bytes, so a length of 8 gives 5 text bytes.
      const uint64_t length = LoadLE16(&bytes[stringOffset + s]);
      if (length < kStringEntryMinBytes || s + length > stringSize || bytes[stringOffset + s + length - 1] != 0) {
        error = "a string does not hold together";
        return false;
      }
      strings.emplace_back(reinterpret_cast<const char*>(&bytes[stringOffset + s + 2]), size_t(length - 3));
      s += length;
    }
  }

  std::vector<std::vector<TUnit>> units;
  // starts holds the offsets of all decoded instructions, in every block.
  std::set<uint32_t> starts;
  std::set<std::string> names;
  for (const TPart& b : blocks) {
    units.push_back(DecodeRange(code, b.entry, b.end));
    for (const TUnit& u : units.back()) {
      if (u.op >= 0) starts.insert(u.at);
    }
    names.insert(b.name);
  }
  std::set<uint32_t> targets;
  for (const auto& list : units) {
    for (const TUnit& u : list) {
      // Only jumps that land on a decoded instruction get a label, and only when no block is
      // already named L<offset>, so made-up labels do not clash with .public names.
      if (u.op < 0 || OpInfo(uint32_t(u.op)).Operand != TOperandKind::Target) continue;
      // Offsets count from the jump's own first byte and wrap: a jump at 40 holding 0xFFFFFFEC
      // lands at 20.
      const uint32_t t = u.at + LoadLE32(&code[u.at + 2]);
      if (starts.count(t) && !names.count("L" + std::to_string(t))) targets.insert(t);
    }
  }

  std::ostringstream o;
  o << ".script " << LoadLE32(h + kQdrScriptNoOffset) << "\n";
  o << ".stamp " << Hex(LoadLE32(h + kQdrStampOffset), 8) << "\n";
  for (const std::string& s : strings) o << ".string " << Literal(s) << "\n";
  for (size_t b = 0; b < blocks.size(); ++b) {
    std::string name;
    // The name is shown as UTF-8 when it converts, else as its raw bytes.
    if (!Cp932ToUtf8Strict(blocks[b].name, name)) name = blocks[b].name;
    o << ".public " << name << "\n";
    std::vector<uint8_t> raw;
    // Runs of undecoded units are gathered into one .bytes line, written before the next
    // instruction or at the end of the block.
    auto flushRaw = [&] {
      if (raw.empty()) return;
      o << "    .bytes ";
      for (size_t i = 0; i < raw.size(); ++i) o << (i ? ", " : "") << Hex(raw[i], 2);
      o << "\n";
      raw.clear();
    };
    for (const TUnit& u : units[b]) {
      if (u.op < 0) {
        raw.insert(raw.end(), code.begin() + u.at, code.begin() + u.at + u.length);
        continue;
      }
      flushRaw();
      // The label line goes before its instruction, where ReadLine binds it to the next emitted
      // byte.
      if (targets.count(u.at)) o << "@L" << u.at << ":\n";
      const TOpInfo& info = OpInfo(uint32_t(u.op));
      o << "    " << info.Mnemonic;
      if (info.Operand == TOperandKind::Int) {
        o << " " << int32_t(LoadLE32(&code[u.at + 2]));
      } else if (info.Operand == TOperandKind::Target) {
        const uint32_t d = LoadLE32(&code[u.at + 2]);
        if (targets.count(u.at + d)) {
          o << " @L" << (u.at + d);
        } else {
          // Printed as signed, so a backward offset reads back through ParseInt.
          o << " " << int32_t(d);
        }
      }
      o << "\n";
    }
    flushRaw();
  }
  // Bytes after the last block belong to no block, so the text does not carry them.
  if (at < codeSize) o << "; " << (codeSize - at) << " bytes after the last block are not shown\n";
  text = o.str();
  return true;
}

namespace {

const char kUsage[] =
    "usage: vlasm [-o DIR | -p PACK] [-W] FILE...\n"
    "       vlasm -d FILE.qdr\n";

int Usage(std::ostream& err) {
  err << kUsage;
  return kVlasmUsage;
}

// Reads the whole file as raw bytes.
bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  return !f.bad();
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Success means every byte was written and flushed.
  return bool(f.flush());
}

// Stages the files in a scratch folder and builds the pack beside PACK,
// renamed over it only when every file went in.
bool WritePack(const std::string& packPath, const std::vector<TVlasmFile>& files, std::ostream& err) {
  // The files are written here first, since AddFile takes each one from a path.
  std::string stage = (fs::temp_directory_path() / "vlasm-XXXXXX").string();
  if (!mkdtemp(stage.data())) {
    err << "vlasm: cannot make a scratch folder\n";
    return false;
  }
  std::string scratch = packPath + ".vlasm-XXXXXX";
  // mkstemp only reserves a free name; the file is closed at once and NewPack writes to that name.
  const int fd = mkstemp(scratch.data());
  bool ok = fd >= 0;
  if (fd >= 0) ::close(fd);
  AnsiString packName;
  // TZoPack takes CP932 paths, so a path with a character CP932 lacks fails the write.
  ok = ok && Utf8ToCp932Strict(scratch, packName);
  if (ok) {
    TZoPack pack(nullptr);
    pack.SetReadOnly(false);
    ok = pack.NewPack(packName.c_str());
    for (const TVlasmFile& f : files) {
      if (!ok) break;
      const std::string path = (fs::path(stage) / f.Name).string();
      AnsiString cp932Path;
      ok = WriteFile(path, f.Bytes) && Utf8ToCp932Strict(path, cp932Path) &&
           pack.AddFile(f.Name.c_str(), cp932Path.c_str(), true);
    }
    // EndPack runs even after a failed add, and its result counts too.
    ok = pack.EndPack() && ok;
  }
  std::error_code ec;
  if (ok) {
    fs::rename(scratch, packPath, ec);
    ok = !ec;
  }
  // On failure the scratch pack is removed and PACK stays as it was; the staging folder is always
  // removed.
  if (!ok) {
    err << "vlasm: " << packPath << " could not be written\n";
    fs::remove(scratch, ec);
  }
  fs::remove_all(stage, ec);
  return ok;
}

}  // namespace

// -o, -p and -d each take the next argument as their value. One of these as the last argument, or
// with an empty value, falls to the usage; a lone "-" counts as a file. -d excludes every other
// option and file, and -o excludes -p. Without -p, files go to the -o folder, by default ".".
int VlasmMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string outDir = ".";
  std::string pack;
  std::string disassemble;
  bool strict = false;
  bool dirGiven = false;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "-o" || a == "-p" || a == "-d") && i + 1 < args.size()) {
      std::string& target = a == "-o" ? outDir : a == "-p" ? pack : disassemble;
      if (a == "-o") dirGiven = true;
      target = args[++i];
      if (target.empty()) return Usage(err);
    } else if (a == "-W") {
      strict = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(err);
    } else {
      files.push_back(a);
    }
  }
  if (!disassemble.empty()) {
    if (!files.empty() || strict || dirGiven || !pack.empty()) return Usage(err);
    std::string bytes;
    if (!ReadFile(disassemble, bytes)) {
      err << "vlasm: cannot read " << disassemble << "\n";
      return kVlasmFailed;
    }
    std::string text, why;
    if (!Disassemble(std::vector<uint8_t>(bytes.begin(), bytes.end()), text, why)) {
      err << "vlasm: " << disassemble << ": " << why << "\n";
      return kVlasmFailed;
    }
    out << text;
    return kVlasmOk;
  }
  // Assembly needs at least one file.
  if (files.empty() || (dirGiven && !pack.empty())) return Usage(err);
  std::vector<TVlasmSource> sources;
  for (const std::string& f : files) {
    TVlasmSource s{f, {}};
    if (!ReadFile(f, s.Text)) {
      err << "vlasm: cannot read " << f << "\n";
      return kVlasmFailed;
    }
    sources.push_back(std::move(s));
  }
  // Messages are printed even when assembly succeeds, so warnings are shown too.
  const TVlasmResult r = Assemble(sources, strict);
  for (const TVlasmMessage& m : r.Messages) err << FormatMessage(m) << "\n";
  if (r.Failed) return kVlasmFailed;
  if (!pack.empty()) return WritePack(pack, r.Files, err) ? kVlasmOk : kVlasmFailed;
  std::error_code ec;
  // An error here is not reported itself; the first WriteFile into a missing folder fails and
  // reports.
  fs::create_directories(outDir, ec);
  for (const TVlasmFile& f : r.Files) {
    if (!WriteFile(fs::path(outDir) / f.Name, f.Bytes)) {
      err << "vlasm: cannot write " << (fs::path(outDir) / f.Name).string() << "\n";
      return kVlasmFailed;
    }
  }
  return kVlasmOk;
}
