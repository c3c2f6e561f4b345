// What the program is asked to do from the command line, and how a second start hands that to
// the running program over the single-instance channel.
//
//   tackvelle                      start (a second start brings the running program forward)
//   tackvelle --new [TEMPLATE]     a new note from a template: its number (1-10) or its name;
//                                  the first template when none is given
//   tackvelle --toggle             hide the notes on the desktop, or show again the ones it hid
//                                  (a toggle that starts the program shows them by starting it)
//   tackvelle --show-all           show every note
//   tackvelle --hide-all           hide every note
//   tackvelle --notes              the Notes & Reminders window
//   tackvelle --find TEXT          Notes & Reminders with TEXT searched for
//   tackvelle --import-xpad [DIR]  import the notes of Xpad (from its folder when none is given)
//   tackvelle --shutdown           end the running program
//   tackvelle --help | --version
//
// A long option's value may also follow an '=' (--new=2). The options Qt itself takes (-platform
// NAME, -display NAME, -session ID and the like) pass through. Parsing needs no display, so that
// --help, --version and a mistake are answered anywhere.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace qx::app {

struct Command {
    enum class Kind {
        Start,
        New,
        Toggle,
        ShowAll,
        HideAll,
        Notes,
        Find,
        ImportXpad,
        Shutdown,
        Help,
        Version
    };
    Kind kind = Kind::Start;
    QString argument;  // the template of New, the text of Find, the folder of ImportXpad

    bool operator==(const Command&) const = default;
};

// The command of the arguments (the program's name left out); nullopt and the reason in
// `error` for an unknown option, a missing or surplus value, or two commands at once.
std::optional<Command> ParseCommandLine(const QStringList& arguments, QString& error);

// The text of --help and of --version.
QString UsageText();
QString VersionText();

// The line a second start sends: "activate" for a plain start, otherwise "do NAME" and, when the
// command has one, a blank and its argument percent-encoded (UTF-8). DecodeCommand reads such a
// line back; nullopt for anything else, so that a stray line asks for nothing.
QByteArray EncodeCommand(const Command& command);
std::optional<Command> DecodeCommand(const QByteArray& line);

}  // namespace qx::app
