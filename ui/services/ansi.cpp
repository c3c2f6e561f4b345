#include "ui/services/ansi.h"

#include "platform/codepage.h"

namespace qx::ui {

QString FromAnsi(const std::string& text) {
    QString result;
    result.reserve(static_cast<qsizetype>(text.size()));
    for (const char c : text)
        result.append(QChar(
            static_cast<char16_t>(qx::platform::cp1252ToUnicode(static_cast<std::uint8_t>(c)))));
    return result;
}

std::string ToAnsi(const QString& text) {
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character, so it gives one '?', not two.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            result += '?';
            continue;
        }
        const int byte = qx::platform::unicodeToCp1252(c.unicode());
        result += byte < 0 ? '?' : static_cast<char>(byte);
    }
    return result;
}

bool TableCanStore(const QString& text) {
    return FromAnsi(qx::platform::oemToAnsi(qx::platform::ansiToOem(ToAnsi(text)))) == text;
}

}  // namespace qx::ui
