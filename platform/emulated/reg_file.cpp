/*
 * Reads and writes regedit's .reg text format. ParseRegFile first normalizes the encoding: it
 * strips a UTF-8 BOM, converts BOM-marked UTF-16LE to UTF-8 and rejects UTF-16BE. It then hands
 * the text to RegFileParser, which pulls lines through LineReader, appends one RegFileSection per
 * [key] line and attaches each value line to the most recent section. RegFileWriter builds all
 * output in one buffer: the constructor writes the header, BeginKey and WriteValue append in call
 * order, and Finish adds the closing line end and hands the buffer over. Hex data of string types
 * crosses between stored UTF-8 bytes and file UTF-16LE through a byte-escaping scheme that the
 * reader and writer share.
 */
#include "platform/emulated/reg_file.h"

#include <array>
#include <cstdio>

#include "base/text.h"

namespace vornex::emulated {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kCrLf = "\r\n";
// Backslash, CRLF and two spaces; AppendHexList resets its column to 2 after it to count those
// spaces.
constexpr std::string_view kHexContinuation = "\\\r\n  ";
// regedit breaks a hex list after the comma that reaches this column.
constexpr std::size_t kHexWrapColumn = 77;

// Each hive has a long and a short name; HiveFromRegName accepts either, while RegNameOfHive
// returns only the long one.
struct HiveName {
  std::string_view longName;
  std::string_view shortName;
  uint32_t hive;
};
constexpr std::array<HiveName, 4> kHiveNames{{
    {kHiveNameLocalMachine, "HKLM", os::kHkeyLocalMachine},
    {kHiveNameCurrentUser, "HKCU", os::kHkeyCurrentUser},
    {kHiveNameUsers, "HKU", os::kHkeyUsers},
    {kHiveNameClassesRoot, "HKCR", os::kHkeyClassesRoot},
}};

// Returns -1 for a non-hex character, so callers test for a negative result.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return s.substr(i);
}

std::string_view TrimBlanksRight(std::string_view s) {
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool IsStringType(uint32_t type) {
  return type == os::kRegSz || type == os::kRegExpandSz || type == os::kRegMultiSz;
}

// Length of the well-formed UTF-8 sequence at s[i] (with its code point), 0 when ill-formed.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, uint32_t& codePoint) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  std::size_t length;
  // Only the second byte gets narrowed bounds: after E0 it must be A0..BF (no overlong 3-byte
  // forms), after F0 90..BF (no overlong 4-byte forms), after F4 80..8F (nothing above U+10FFFF);
  // C0, C1 and F5..FF fail as leads. Example: E2 82 AC gives 0x2, then 0x82, then 0x20AC, and
  // returns 3.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s fails, so its lead byte is treated as a lone byte.
  if (i + length > s.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char c = byte(i + k);
    if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    codePoint = (codePoint << 6) | (c & 0x3Fu);
  }
  return length;
}

bool IsValidUtf8(std::string_view s) {
  uint32_t codePoint;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = Utf8SequenceAt(s, i, codePoint);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Expects a code point up to U+10FFFF; callers pass only scalar values or decoded surrogate pairs.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Writes one 16-bit unit, low byte first.
void AppendUnit(std::string& out, uint32_t unit) {
  out += static_cast<char>(unit & 0xFF);
  out += static_cast<char>(unit >> 8);
}

// UTF-8 to UTF-16LE; a byte that starts no well-formed sequence becomes the lone surrogate
// U+DC00 + byte, so that every byte string converts and converts back.
std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  uint32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t length = Utf8SequenceAt(s, i, cp);
    if (length == 0) {
      // ASCII is always well-formed, so escaped bytes are 0x80..0xFF and give U+DC80..U+DCFF, the
      // exact range Utf16LeToUtf8 turns back into bytes. Example: byte FF becomes unit DCFF,
      // written FF DC.
      AppendUnit(out, 0xDC00u | static_cast<unsigned char>(s[i]));
      ++i;
      continue;
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, giving units D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      AppendUnit(out, 0xD800u | (cp >> 10));
      AppendUnit(out, 0xDC00u | (cp & 0x3FF));
    } else {
      AppendUnit(out, cp);
    }
    i += length;
  }
  return out;
}

// UTF-16LE to UTF-8. With byteEscapes, lone U+DC80..U+DCFF give back the byte they carry.
// False when s is not UTF-16LE text; *badUnit is then the index of the offending unit.
bool Utf16LeToUtf8(std::string_view s, bool byteEscapes, std::string& out,
                   std::size_t* badUnit = nullptr) {
  out.clear();
  out.reserve(s.size());
  auto unitAt = [&](std::size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[2 * k])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(s[2 * k + 1])) << 8);
  };
  // A trailing odd byte is not read in the loop; it is reported after all units pass, with badUnit
  // equal to units.
  std::size_t units = s.size() / 2;
  for (std::size_t k = 0; k < units; ++k) {
    uint32_t unit = unitAt(k);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate in the last unit sees next = 0, which fails the range test.
      uint32_t next = k + 1 < units ? unitAt(k + 1) : 0;
      if (next < 0xDC00 || next > 0xDFFF) {
        if (badUnit) *badUnit = k;
        return false;
      }
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
      ++k;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // Lone low surrogates below DC80 or above DCFF never come from a byte escape, so they fail
      // even with byteEscapes.
      if (!byteEscapes || unit < 0xDC80 || unit > 0xDCFF) {
        if (badUnit) *badUnit = k;
        return false;
      }
      out += static_cast<char>(unit & 0xFF);
    } else {
      AppendUtf8(out, unit);
    }
  }
  if (s.size() % 2 != 0) {
    if (badUnit) *badUnit = units;
    return false;
  }
  return true;
}

// What hex(1), hex(2) and hex(7) data in a file stands for: its text, or its raw bytes.
std::string StringDataFromFile(std::string_view fileBytes) {
  std::string text;
  // Bytes of odd length, or with a surrogate that is neither paired nor an escape, stay raw.
  if (Utf16LeToUtf8(fileBytes, true, text)) return text;
  return std::string(fileBytes);
}

// The inverse of StringDataFromFile for stored bytes.
std::string StringDataToFile(std::string_view stored) {
  // Valid UTF-8 is always converted. Other bytes are converted only if they would themselves read
  // as UTF-16LE text, since the reader would decode such raw bytes instead of keeping them; bytes
  // that fail that probe are kept raw, and the reader keeps them raw too.
  if (!IsValidUtf8(stored)) {
    std::string probe;
    if (!Utf16LeToUtf8(stored, true, probe)) return std::string(stored);
  }
  return Utf8ToUtf16Le(stored);
}

// Data that a "quoted" string reads back as exactly: UTF-8 text, one closing NUL, one line.
bool IsQuotableString(std::string_view data) {
  // Example: "ab\0" is quotable, "a\0b\0" and "ab" are not.
  if (data.empty() || data.back() != '\0') return false;
  std::string_view text = data.substr(0, data.size() - 1);
  // The explicit length 3 makes the embedded NUL one of the searched characters.
  if (text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
  return IsValidUtf8(text);
}

// Escapes only backslash and quote, the two escapes ReadQuoted undoes.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// Reads the text of the file line by line (CRLF or LF), counting lines from 1.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}

  bool Next(std::string_view& line) {
    if (pos_ > text_.size() || (pos_ == text_.size() && lineNumber_ > 0)) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    // Only one final CR is removed; a CR elsewhere in the line stays in it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++lineNumber_;
    return true;
  }
  uint32_t LineNumber() const { return lineNumber_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  uint32_t lineNumber_ = 0;
};

class RegFileParser {
 public:
  RegFileParser(std::string_view text, std::vector<RegFileSection>& sections, std::string& error)
      : lines_(text), sections_(sections), error_(error) {}

  // The header must be the very first line, matched exactly after trimming trailing blanks only.
  // After it, blank lines and lines starting with ';' are skipped, and the first bad line stops
  // parsing.
  bool Run() {
    std::string_view line;
    if (!lines_.Next(line) || !ReadHeader(TrimBlanksRight(line))) {
      return Fail("missing header \"" + std::string(kRegFileHeader) + "\"");
    }
    while (lines_.Next(line)) {
      std::string_view rest = SkipBlanks(line);
      if (rest.empty() || rest.front() == ';') continue;
      bool ok = false;
      if (rest.front() == '[') {
        ok = ReadSection(rest);
      } else if (rest.front() == '"' || rest.front() == '@') {
        ok = ReadValue(rest);
      } else {
        ok = Fail("unexpected text (expected a [key] or a \"value\" line)");
      }
      if (!ok) return false;
    }
    return true;
  }

 private:
  bool Fail(std::string_view reason) {
    // Always returns false so callers can return its result. The line number is the reader's
    // current line, which is the continuation line when a hex list spans lines.
    error_ = "line " + std::to_string(lines_.LineNumber()) + ": " + std::string(reason);
    return false;
  }

  bool ReadHeader(std::string_view line) {
    if (line == kRegFileHeader) return true;
    if (line == kRegFileHeaderV4) {
      // REGEDIT4 string data is kept as the bytes in the file, with no UTF-16LE conversion.
      unicode_ = false;
      return true;
    }
    return false;
  }

  bool ReadSection(std::string_view line) {
    // The last ']' closes the name, so "[HKCU\a]b]" gives the name "HKCU\a]b".
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) return Fail("missing ']' after the key name");
    if (!SkipBlanks(line.substr(close + 1)).empty()) return Fail("unexpected text after ']'");
    // line[0] is the '[' that sent the line here.
    std::string_view inner = line.substr(1, close - 1);
    RegFileSection section;
    section.line = lines_.LineNumber();
    if (!inner.empty() && inner.front() == '-') {
      section.remove = true;
      inner.remove_prefix(1);
    }
    std::string_view key;
    if (!SplitFullRegPath(inner, section.hive, key)) return Fail("unknown registry hive");
    // SplitFullRegPath has dropped one trailing backslash, so any backslash left at either end, or
    // a doubled one, marks an empty component. "[HKCU\a\\]" leaves "a\" and fails; "[HKCU]" gives
    // an empty path, the hive root.
    if (!key.empty() &&
        (key.front() == '\\' || key.back() == '\\' || key.find("\\\\") != std::string_view::npos)) {
      return Fail("empty key name in the key path");
    }
    // A line feed cannot reach here, since lines are split on it, but a CR inside the line can.
    if (key.find('\r') != std::string_view::npos) return Fail("line break in the key name");
    section.path.assign(key);
    sections_.push_back(std::move(section));
    return true;
  }

  // Reads a "quoted" text with \\ and \" escapes from s[0] == '"'; pos ends after the closing
  // quote. Any other backslash stays as it stands, as in paths written without escapes.
  bool ReadQuoted(std::string_view s, std::size_t& pos, std::string& out) {
    // Starts after the opening quote. Fails when the line ends before a closing quote, as strings
    // never span lines.
    pos = 1;
    while (pos < s.size()) {
      char c = s[pos];
      if (c == '"') {
        ++pos;
        return true;
      }
      // Example: "a\b" keeps its backslash, and "a\\b" gives one backslash.
      if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) {
        out += s[pos + 1];
        pos += 2;
        continue;
      }
      out += c;
      ++pos;
    }
    return false;
  }

  bool ReadValue(std::string_view line) {
    if (sections_.empty()) return Fail("value before any [key] line");
    RegFileValue entry;
    // For '@' the name stays empty and parsing resumes after it; the writer writes '@' for any
    // empty name.
    std::size_t pos = 1;
    if (line.front() == '"' && !ReadQuoted(line, pos, entry.value.name)) {
      return Fail("unterminated value name");
    }
    if (entry.value.name.find('\r') != std::string::npos) {
      return Fail("line break in the value name");
    }
    std::string_view rest = SkipBlanks(line.substr(pos));
    if (rest.empty() || rest.front() != '=') return Fail("missing '=' after the value name");
    rest = SkipBlanks(rest.substr(1));
    if (!ReadData(rest, entry)) return false;
    // Values under a [-key] line are ignored, as regedit ignores them.
    if (!sections_.back().remove) sections_.back().values.push_back(std::move(entry));
    return true;
  }

  bool ReadData(std::string_view data, RegFileValue& entry) {
    if (!data.empty() && data.front() == '"') {
      std::size_t pos = 0;
      std::string& text = entry.value.data;
      if (!ReadQuoted(data, pos, text)) return Fail("unterminated string");
      if (!SkipBlanks(data.substr(pos)).empty()) return Fail("unexpected text after the string");
      // The NUL terminator becomes part of REG_SZ data; the writer strips it again when quoting.
      text += '\0';
      entry.value.type = os::kRegSz;
      return true;
    }
    // The delete form must be '-' alone, blanks aside.
    if (!data.empty() && data.front() == '-' && SkipBlanks(data.substr(1)).empty()) {
      entry.remove = true;
      return true;
    }
    // The prefix lengths 6 and 3 are skipped; "hex" leaves "(" or ":" for ReadHex.
    if (StartsWithNoCase(data, "dword:")) return ReadDword(data.substr(6), entry);
    if (StartsWithNoCase(data, "hex")) return ReadHex(data.substr(3), entry);
    return Fail("unknown value type");
  }

  bool ReadDword(std::string_view digits, RegFileValue& entry) {
    digits = TrimBlanksRight(digits);
    if (digits.empty()) return Fail("missing dword value");
    // Eight digits at most keep the number within 32 bits, leading zeros included: "000000001"
    // fails.
    if (digits.size() > 8) return Fail("dword value too long (more than 8 hex digits)");
    uint32_t number = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return Fail("bad hex digit in dword value");
      number = (number << 4) | static_cast<uint32_t>(d);
    }
    entry.value.type = os::kRegDword;
    // Stored little-endian: dword:12345678 gives bytes 78 56 34 12.
    for (int i = 0; i < 4; ++i) entry.value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    return true;
  }

  // "hex:" or "hex(N):" followed by comma-separated bytes, continued over lines that end in
  // a backslash after a comma.
  bool ReadHex(std::string_view s, RegFileValue& entry) {
    uint32_t type = os::kRegBinary;
    if (!s.empty() && s.front() == '(') {
      std::size_t close = s.find(')');
      // close == 1 is "hex()", and close > 9 means more than 8 digits, which would overflow the
      // 32-bit type.
      if (close == std::string_view::npos || close == 1 || close > 9) {
        return Fail("bad hex(type) prefix");
      }
      type = 0;
      for (char c : s.substr(1, close - 1)) {
        int d = HexDigit(c);
        if (d < 0) return Fail("bad hex(type) prefix");
        type = (type << 4) | static_cast<uint32_t>(d);
      }
      s.remove_prefix(close + 1);
    }
    if (s.empty() || s.front() != ':') return Fail("missing ':' after hex");
    s.remove_prefix(1);

    std::string bytes;
    bytes.reserve(s.size() / 3 + 1);
    // Starting true allows the first byte, and "hex:" alone gives empty data.
    bool afterComma = true;  // a byte (or the end) may follow
    for (;;) {
      s = SkipBlanks(s);
      if (s.empty()) break;
      // A backslash continues the list only right after a comma and as the last non-blank
      // character. The next line is taken raw, with no comment or section handling, and its
      // leading blanks are skipped on the next pass.
      if (s.front() == '\\' && afterComma && SkipBlanks(s.substr(1)).empty()) {
        std::string_view next;
        if (!lines_.Next(next)) return Fail("hex list continues past the end of the file");
        s = next;
        continue;
      }
      if (!afterComma) return Fail("expected ',' between hex bytes");
      int high = HexDigit(s.front());
      if (high < 0) return Fail("bad hex digit");
      int value = high;
      s.remove_prefix(1);
      // One-digit bytes are accepted: "hex:1,a" gives 01 0A.
      if (!s.empty() && HexDigit(s.front()) >= 0) {
        value = (high << 4) | HexDigit(s.front());
        s.remove_prefix(1);
        if (!s.empty() && HexDigit(s.front()) >= 0) return Fail("hex byte longer than 2 digits");
      }
      // A backslash passes here, but with no comma before it the next pass fails with "expected
      // ','".
      if (!s.empty() && !IsBlank(s.front()) && s.front() != ',' && s.front() != '\\') {
        return Fail("bad hex digit");
      }
      bytes += static_cast<char>(value);
      s = SkipBlanks(s);
      // A trailing comma with nothing after it ends the list without error: "hex:00," gives one
      // byte.
      afterComma = !s.empty() && s.front() == ',';
      if (afterComma) s.remove_prefix(1);
    }
    entry.value.type = type;
    // Only version 5 files convert, and only for string types.
    entry.value.data =
        unicode_ && IsStringType(type) ? StringDataFromFile(bytes) : std::move(bytes);
    return true;
  }

  LineReader lines_;
  std::vector<RegFileSection>& sections_;
  std::string& error_;
  bool unicode_ = true;  // REGEDIT4 files hold ANSI string data, version 5 files UTF-16LE
};

}  // namespace

// First match wins; 0 means unknown, which SplitFullRegPath treats as failure.
uint32_t HiveFromRegName(std::string_view name) {
  for (const auto& h : kHiveNames) {
    if (EqualsNoCase(name, h.longName) || EqualsNoCase(name, h.shortName)) return h.hive;
  }
  return 0;
}

std::string_view RegNameOfHive(uint32_t hive) {
  for (const auto& h : kHiveNames) {
    if (h.hive == hive) return h.longName;
  }
  return {};
}

bool SplitFullRegPath(std::string_view fullPath, uint32_t& hive, std::string_view& key) {
  // Without a backslash the whole text is the hive name and the key is empty. Example:
  // "HKLM\Software\" gives hive "HKLM" and key "Software".
  std::size_t slash = fullPath.find('\\');
  hive = HiveFromRegName(fullPath.substr(0, slash));
  if (hive == 0) return false;
  key = slash == std::string_view::npos ? std::string_view() : fullPath.substr(slash + 1);
  // Only one trailing backslash is dropped; ReadSection rejects any that remain.
  if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return true;
}

bool ParseRegFile(std::string_view bytes, std::vector<RegFileSection>& sections,
                  std::string& error) {
  sections.clear();
  std::string converted;
  if (bytes.starts_with(kUtf16LeBom)) {
    std::size_t badUnit = 0;
    std::string_view units = bytes.substr(kUtf16LeBom.size());
    if (!Utf16LeToUtf8(units, false, converted, &badUnit)) {
      // Report the line of the bad unit: the lines converted so far, plus one.
      std::string before;
      Utf16LeToUtf8(units.substr(0, 2 * badUnit), false, before);
      std::size_t line = 1;
      for (char c : before) line += c == '\n';
      error = "line " + std::to_string(line) + ": text is not valid UTF-16LE";
      return false;
    }
    // bytes now views converted, which outlives the Run call below.
    bytes = converted;
  } else if (bytes.starts_with(kUtf16BeBom)) {
    error = "line 1: UTF-16 big-endian text is not supported";
    return false;
  } else if (bytes.starts_with(kUtf8Bom)) {
    // Text without a BOM goes to the parser unchecked and unconverted.
    bytes.remove_prefix(kUtf8Bom.size());
  }
  return RegFileParser(bytes, sections, error).Run();
}

RegFileWriter::RegFileWriter() {
  // Each BeginKey starts with CRLF, which puts a blank line before every section; Finish adds the
  // blank line after the last one.
  out_.append(kRegFileHeader);
  out_.append(kCrLf);
}

void RegFileWriter::BeginKey(std::string_view fullPath) {
  out_.append(kCrLf);
  out_ += '[';
  // The path is written as given, with no escaping.
  out_.append(fullPath);
  out_ += ']';
  out_.append(kCrLf);
}

void RegFileWriter::WriteValue(const os::RegValue& value) {
  // Marks the start of the line, so the wrap column counts the name and the type prefix.
  std::size_t lineStart = out_.size();
  if (value.name.empty()) {
    out_ += '@';
  } else {
    AppendQuoted(out_, value.name);
  }
  out_ += '=';
  const std::string& data = value.data;
  if (value.type == os::kRegSz && IsQuotableString(data)) {
    // The final NUL is dropped here and added back by ReadData.
    AppendQuoted(out_, std::string_view(data).substr(0, data.size() - 1));
  } else if (value.type == os::kRegDword && data.size() == 4) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out_.append("dword:");
    // Most significant byte first: stored 78 56 34 12 prints dword:12345678.
    for (int i = 3; i >= 0; --i) {
      auto b = static_cast<unsigned char>(data[static_cast<std::size_t>(i)]);
      out_ += kDigits[b >> 4];
      out_ += kDigits[b & 0xF];
    }
  } else {
    if (value.type == os::kRegBinary) {
      out_.append("hex:");
    } else {
      char prefix[16];
      // The type prints in lowercase hex without leading zeros, e.g. hex(7):; 16 bytes hold eight
      // digits, the brackets, the colon and the NUL.
      std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
      out_.append(prefix);
    }
    // Example: "Name"=hex: puts the list at column 11.
    std::size_t column = out_.size() - lineStart;
    if (IsStringType(value.type)) {
      AppendHexList(StringDataToFile(data), column);
    } else {
      AppendHexList(data, column);
    }
  }
  out_.append(kCrLf);
}

void RegFileWriter::AppendHexList(std::string_view bytes, std::size_t column) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out_.reserve(out_.size() + bytes.size() * 3 + bytes.size() / 8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out_ += kDigits[b >> 4];
    out_ += kDigits[b & 0xF];
    column += 2;
    // No comma follows the last byte, so the list never ends in a continuation.
    if (i + 1 == bytes.size()) break;
    out_ += ',';
    ++column;
    // Breaks after the comma that reaches column 77. From column 11, each byte adds 3, so the
    // break comes after the 22nd byte.
    if (column >= kHexWrapColumn) {
      out_.append(kHexContinuation);
      column = 2;
    }
  }
}

std::string RegFileWriter::Finish() {
  out_.append(kCrLf);
  // Clearing after the move leaves out_ empty, not holding a header, so later writes start a text
  // that has no header.
  std::string text = std::move(out_);
  out_.clear();
  return text;
}

}  // namespace vornex::emulated
