/*
 * A recursive-descent JSON checker. Reader keeps one cursor, pos_, that value, object, array,
 * string, number and word each advance past what they accept. value picks its branch from the next
 * byte and passes depth + 1 into containers. The first fault is recorded by fail, and later fails
 * leave it as it is. check_json_document runs document on a fresh Reader. decode_json_string calls
 * string directly with an output buffer, while is_valid_utf8 is a separate decoder that needs no
 * Reader.
 */
#include "json_check.h"

#include <set>

namespace {

class Reader {
 public:
  Reader(std::string_view text, const JsonRules& rules) : text_(text), rules_(rules) {}

  std::optional<std::string> document() {
    skip_space();
    // Every false return from value has gone through fail, so fault_ is set here.
    if (!value(0)) return fault_;
    skip_space();
    if (pos_ != text_.size()) return describe("text after the value");
    return std::nullopt;
  }

  // Reads one string literal at the current position into `out` (may be null).
  bool string(std::string* out) {
    if (!take('"')) return fail("expected a string");
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      // Only bytes below 0x20 are refused; bytes from 0x80 up are copied as they are.
      if (c < 0x20) return fail("raw control byte in a string");
      if (c != '\\') {
        if (out) out->push_back(static_cast<char>(c));
        continue;
      }
      // A backslash as the last byte leaves the loop and is reported as an unterminated string.
      if (pos_ >= text_.size()) break;
      const char e = text_[pos_++];
      char plain = 0;
      switch (e) {
        case '"':
          plain = '"';
          break;
        case '\\':
          plain = '\\';
          break;
        case '/':
          plain = '/';
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (!hex4(cp)) return fail("bad \\u escape");
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone low surrogate");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low = 0;
            if (!take('\\') || !take('u') || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
              return fail("high surrogate without its low half");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          if (out) append_utf8(*out, cp);
          continue;
        }
        default:
          return fail("unknown escape");
      }
      if (out) out->push_back(plain);
    }
    return fail("unterminated string");
  }

  bool at_end() const { return pos_ == text_.size(); }

 private:
  bool value(std::size_t depth) {
    // The top-level value has depth 0, so a value at depth max_depth is still accepted and one
    // level more fails.
    if (depth > rules_.max_depth) return fail("nesting too deep");
    if (pos_ >= text_.size()) return fail("expected a value");
    switch (text_[pos_]) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"':
        return string(nullptr);
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        // Any other first byte is left to number, whose failure reads "expected a value".
        return number();
    }
  }

  bool object(std::size_t depth) {
    // Steps over the brace that value has already seen.
    ++pos_;
    std::set<std::string> keys;
    skip_space();
    if (take('}')) return true;
    for (;;) {
      skip_space();
      std::string key;
      if (!string(&key)) return false;
      if (rules_.unique_keys && !keys.insert(key).second) return fail("repeated key");
      skip_space();
      if (!take(':')) return fail("expected ':'");
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (take('}')) return true;
      if (!take(',')) return fail("expected ',' or '}'");
    }
  }

  bool array(std::size_t depth) {
    ++pos_;
    skip_space();
    if (take(']')) return true;
    for (;;) {
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (take(']')) return true;
      if (!take(',')) return fail("expected ',' or ']'");
    }
  }

  bool number() {
    take('-');
    // A leading 0 ends the integer part, so "01" stops after the 0 and the 1 then fails the
    // caller's next test.
    if (take('0')) {
      // no leading zeros
    } else if (!digits()) {
      return fail("expected a value");
    }
    if (take('.') && !digits()) return fail("no digits after the point");
    if (take('e') || take('E')) {
      // An exponent takes at most one sign, either + or -.
      if (!take('+')) take('-');
      if (!digits()) return fail("no exponent digits");
    }
    return true;
  }

  bool digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  bool word(std::string_view w) {
    if (text_.substr(pos_, w.size()) != w) return fail("bad literal");
    pos_ += w.size();
    return true;
  }

  bool hex4(unsigned& cp) {
    // pos_ never exceeds text_.size() here, so the subtraction cannot wrap. The caller starts cp
    // at zero, and each hex digit shifts in four bits.
    if (text_.size() - pos_ < 4) return false;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[pos_++];
      cp <<= 4;
      if (h >= '0' && h <= '9')
        cp |= static_cast<unsigned>(h - '0');
      else if (h >= 'a' && h <= 'f')
        cp |= static_cast<unsigned>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        cp |= static_cast<unsigned>(h - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  static void append_utf8(std::string& out, unsigned cp) {
    // Example: cp 0xE9 becomes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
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

  void skip_space() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      // In compact mode the white space stays unread, so the following take or the end test fails
      // on it.
      if (rules_.compact) return;  // any white space is then left to fail the next test
      ++pos_;
    }
  }

  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool fail(const char* what) {
    if (!fault_) fault_ = describe(what);
    return false;
  }

  std::string describe(const char* what) const {
    // The offset is pos_ at the moment of the fault, after any bytes already consumed.
    return std::string(what) + " at byte " + std::to_string(pos_);
  }

  std::string_view text_;
  JsonRules rules_;
  std::size_t pos_ = 0;
  std::optional<std::string> fault_;
};

}  // namespace

std::optional<std::string> check_json_document(std::string_view text, const JsonRules& rules) {
  return Reader(text, rules).document();
}

std::optional<std::string> decode_json_string(std::string_view text) {
  // string never skips white space, so a blank before the opening quote or after the closing one
  // makes the result absent.
  Reader reader(text, JsonRules{});
  std::string out;
  if (!reader.string(&out) || !reader.at_end()) return std::nullopt;
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      cp = b & 0x07;
    } else {
      return false;
    }
    // There are fewer than `extra` bytes left after the lead byte.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Example: E0 80 80 decodes to 0 and is refused as overlong, and ED A0 80 decodes to 0xD800, a
    // surrogate.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}
