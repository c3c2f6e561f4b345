// The source form of the note templates that ship in defaults.dbf (data/templates/*.tpl; the
// README there describes the format).
//
// A source file is UTF-8 text: header lines "KEY: value" up to the first empty line, then the
// note's RTF text, which may be empty. Every key below appears exactly once; lines starting with
// '#' in the header are comments.
//
//   NUMBER      1-10, the row of defaults.dbf (the template's place in the New Note menu)
//   DESC        the template's name, at most 50 characters
//   COLOR       the note colour as #RRGGBB
//   WIDTH       the note's width in pixels, 100-9999
//   HEIGHT      the note's height in pixels, 15-9999
//   POSITION    where a new note appears: center, top-left, top-right, bottom-left,
//               bottom-right
//   CAPFONTNAM  the caption's font family, at most 50 characters
//   CAPFONTSIZ  the caption's font size in whole points, 6-12
//   CAPFONTCOL  the caption's text colour as #RRGGBB
//
// The limits are the note window's: it is never smaller than 100 x 15, and its font dialog offers
// 6 to 12 points. A template never stays on top (the template dialog always stores STAYONTOP "N"),
// so the source has no say in it. Every text must survive the trip into the table: Windows-1252
// for the program, stored in code page 437.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qx::mkdata {

inline constexpr int kTemplateCount = 10;

// The position codes of the LEFT field of a template row.
enum class NotePosition : int {
    Center = 0,
    TopLeft = 1,
    TopRight = 2,
    BottomLeft = 3,
    BottomRight = 4
};

struct NoteTemplate {
    int number = 0;
    std::string desc;         // Windows-1252, as the program keeps text
    std::uint32_t color = 0;  // Windows colour value 0x00BBGGRR
    int width = 0;
    int height = 0;
    NotePosition position = NotePosition::Center;
    std::string captionFont;         // Windows-1252
    int captionSize = 0;             // points
    std::uint32_t captionColor = 0;  // 0x00BBGGRR
    std::string memo;                // RTF (Windows-1252), lines ended by CR LF; empty for none
};

// A source that does not follow the format; `line` is 1-based, 0 when the whole file is meant.
class SourceError : public std::runtime_error {
  public:
    SourceError(int line, const std::string& what)
        : std::runtime_error((line > 0 ? "line " + std::to_string(line) + ": " : "") + what),
          line_(line) {}
    int line() const { return line_; }

  private:
    int line_;
};

// Reads one source file's text; throws SourceError.
NoteTemplate ParseTemplate(std::string_view text);

// The row of a template that is not set: "Template N - Not Set", a light yellow 120 x 120 note in
// the centre with the program's reset caption font and no text.
NoteTemplate UnsetTemplate(int number);

// #RRGGBB as a Windows colour value; throws std::invalid_argument.
std::uint32_t ColorFromHex(std::string_view text);

}  // namespace qx::mkdata
