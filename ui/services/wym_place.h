// Remembers where a window stood: its owner saves the placement when it is destroyed and restores
// it when it is shown. The placement is one line in an INI file, section "Screens", key `Entry`:
// ten decimal integers joined by commas, in the order of the Windows placement record (flags,
// show command, minimised x and y, maximised x and y, normal left, top, right and bottom), at
// most 40 characters. Right and bottom are exclusive, as in a Windows rectangle; the rectangle is
// the window's client area, which is what a window can be given back on every desktop.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <string>
#include <string_view>

class QWidget;

namespace qx::ui {

// The text routines of the placement text, with the 1-based positions of the original: Pos gives
// the position of `needle` in `text` or 0; Copy takes up to `count` characters from position
// `index` (nothing for a count below 1 or an index past the end); StrToIntDef reads a whole text
// as a decimal integer with an optional sign, `fallback` when it is not one.
namespace wym {
int Pos(std::string_view needle, std::string_view text);
std::string Copy(std::string_view text, int index, int count);
int StrToIntDef(std::string_view text, int fallback);
}  // namespace wym

class TWymPlace : public QObject {
    Q_OBJECT

  public:
    static constexpr std::size_t kMaxText = 40;
    using Values = std::array<int, 10>;

    // The defaults: the file "DIMWIN.INI" and the owner's object name as entry.
    explicit TWymPlace(QWidget* owner);

    const QString& IniFileName() const { return iniFileName_; }
    void setIniFileName(const QString& name) { iniFileName_ = name; }
    const QString& Entry() const { return entry_; }
    void setEntry(const QString& entry) { entry_ = entry; }

    // Nothing happens while the file name is empty. Where window places are not known
    // (WindowPlacesKnown), only the size is saved, at the place saved before.
    void SavePlacement();
    void RestorePlacement();

    // The stored text and its reading, open for the tests.
    static std::string Format(const Values& values);
    static Values Parse(std::string_view text);

  private:
    QWidget* owner_;
    QString iniFileName_;
    QString entry_;
};

}  // namespace qx::ui
