// The program's text inside the engine and the settings file is Windows-1252 bytes; Qt speaks
// UTF-16. These two functions are the crossing between them, used wherever engine text reaches a
// widget or a widget's text goes back into the engine.
#pragma once

#include <QString>
#include <string>

namespace qx::ui {

// Windows-1252 bytes as text. Every byte has a character (the five bytes the code page leaves
// undefined become the C1 controls of the same number), so nothing is lost this way.
QString FromAnsi(const std::string& text);

// Text as Windows-1252 bytes. A character the code page lacks becomes one '?', a character
// outside the Basic Multilingual Plane (an emoji, say) included, and so does a lone surrogate.
std::string ToAnsi(const QString& text);

// True when `text` comes back from a table as it went in: the tables keep their text in the OEM
// code page 437, so it goes Windows-1252 -> 437 -> Windows-1252 on the way. A character either
// page lacks comes back as '?' or a look-alike (the euro sign as '?', curly quotes as straight
// ones), so a caption holding one would read differently after a restart.
bool TableCanStore(const QString& text);

}  // namespace qx::ui
