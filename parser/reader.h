// The reader of expression text: turns it into tokens for the grammar and keeps the running
// result length, decimals and working-pool bytes from which the compiled expression is sized.
//
// Reading rules: blanks and tabs separate tokens; names take letters, digits, '_' and '.' (so
// ".AND." written against a name becomes part of it); "->" inside a name joins an alias to a
// field; a name is a field of the aliased or current work area unless '(' follows, else a word
// of the keyword table (its abbreviations are entries of their own), else an unknown word that
// no grammar rule accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "parser/program.h"

namespace qx::parser {

// The text a compilation sees: cut at the first NUL or byte 255, and to kMaxExpressionText.
inline constexpr std::size_t kMaxExpressionText = 255;
// All literals of one expression with their NULs.
inline constexpr std::size_t kLiteralBufferSize = 512;
inline constexpr std::size_t kMaxAliasName = 10;
inline constexpr int kAliasAreas = 32;
// Running decimals not yet set by a numeric field.
inline constexpr std::uint8_t kDecimalsUnset = 19;

class Reader {
  public:
    // `literals` receives the literal copies (each NUL-terminated).
    Reader(std::string_view text, std::string& literals);

    // The next token kind for the grammar (0 at the end); `value` gets a literal or field push.
    int next(Value& value);

    std::string_view text() const { return text_; }
    std::size_t position() const { return pos_; }
    std::uint16_t resultLength() const { return resultLength_; }
    std::uint8_t decimals() const { return decimals_; }
    std::uint32_t poolBytes() const { return poolBytes_; }

  private:
    int readString(char quote, Value& value);
    int readNumber(Value& value);
    int readName(Value& value);
    // A field of the area (0: current) named `name`; a token kind, or 0 when there is none.
    int fieldToken(int area, std::string_view name, Value& value);
    int keywordToken(std::string_view word);
    void countKeyword(std::uint16_t poolBytes);
    bool openParenthesisFollows() const;

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string& literals_;
    std::uint16_t resultLength_ = 0;
    std::uint8_t decimals_ = kDecimalsUnset;
    std::uint32_t poolBytes_ = 0;
};

}  // namespace qx::parser
