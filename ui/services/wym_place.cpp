#include "ui/services/wym_place.h"

#include <QWidget>
#include <charconv>

#include "platform/profile.h"
#include "ui/services/screens.h"

namespace qx::ui {

namespace wym {

int Pos(std::string_view needle, std::string_view text) {
    const std::size_t at = text.find(needle);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string Copy(std::string_view text, int index, int count) {
    if (index < 1) index = 1;
    if (count < 1 || static_cast<std::size_t>(index) > text.size()) return {};
    return std::string(text.substr(static_cast<std::size_t>(index) - 1, static_cast<std::size_t>(count)));
}

int StrToIntDef(std::string_view text, int fallback) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return fallback;
    return value;
}

}  // namespace wym

namespace {

constexpr char kSection[] = "Screens";
// Windows show commands.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;

}  // namespace

TWymPlace::TWymPlace(QWidget* owner)
    : QObject(owner), owner_(owner), iniFileName_(QStringLiteral("DIMWIN.INI")),
      entry_(owner ? owner->objectName() : QString()) {}

std::string TWymPlace::Format(const Values& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) text += ',';
        text += std::to_string(values[i]);
    }
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
}

TWymPlace::Values TWymPlace::Parse(std::string_view whole) {
    std::string text(whole.substr(0, kMaxText));
    Values values{};
    // Each of the first nine values runs to the next comma; a missing comma reads as 0 and leaves
    // the text as it is. The tenth is what remains, at most 10 characters.
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        const int comma = wym::Pos(",", text);
        values[i] = wym::StrToIntDef(wym::Copy(text, 1, comma - 1), 0);
        if (comma > 0) text = wym::Copy(text, comma + 1, static_cast<int>(text.size()));
    }
    values.back() = wym::StrToIntDef(wym::Copy(text, 1, 10), 0);
    return values;
}

void TWymPlace::SavePlacement() {
    if (iniFileName_.isEmpty() || !owner_) return;
    QRect normal = owner_->isMaximized() || owner_->isMinimized() ? owner_->normalGeometry()
                                                                  : owner_->geometry();
    if (!normal.isValid()) return;  // no placement to be had: nothing is written
    if (!WindowPlacesKnown()) {
        // The compositor keeps the window's place to itself: the size is stored at the place
        // stored before, and without one nothing is, so that a later run on X11 does not open
        // the window in a corner.
        const std::string stored = platform::ProfileFile(iniFileName_.toStdString())
                                       .readString(kSection, entry_.toStdString());
        if (stored.empty()) return;
        const Values was = Parse(stored);
        if (was[8] <= was[6]) return;  // what RestorePlacement would not take
        normal.moveTopLeft(QPoint(was[6], was[7]));
    }
    const int show = owner_->isMinimized()   ? kShowMinimized
                     : owner_->isMaximized() ? kShowMaximized
                                             : kShowNormal;
    const Values values{0, show, -1, -1, -1, -1, normal.left(), normal.top(),
                        normal.left() + normal.width(), normal.top() + normal.height()};
    platform::ProfileFile(iniFileName_.toStdString())
        .writeString(kSection, entry_.toStdString(), Format(values));
}

void TWymPlace::RestorePlacement() {
    if (iniFileName_.isEmpty() || !owner_) return;
    const std::string text =
        platform::ProfileFile(iniFileName_.toStdString()).readString(kSection, entry_.toStdString());
    if (text.empty()) return;
    const Values v = Parse(text);
    const int left = v[6], top = v[7], right = v[8], bottom = v[9];
    if (right <= left) return;
    // A window is given back its normal rectangle; a maximised one is maximised again. One that
    // was minimised comes back normal: a dialog that opens minimised looks as if it never opened.
    owner_->setGeometry(left, top, right - left, std::max(1, bottom - top));
    KeepOnScreen(*owner_);
    if (v[1] == kShowMaximized) owner_->setWindowState(owner_->windowState() | Qt::WindowMaximized);
}

}  // namespace qx::ui
