#include "app/command_line.h"

#include <QCoreApplication>
#include <QUrl>
#include <array>

#include "app/version.h"

namespace qx::app {

namespace {

enum class Value { None, Optional, Required };

struct Option {
    const char* name;  // without the leading dashes
    Command::Kind kind;
    Value value;
};

constexpr std::array kOptions = {
    Option{"new", Command::Kind::New, Value::Optional},
    Option{"toggle", Command::Kind::Toggle, Value::None},
    Option{"show-all", Command::Kind::ShowAll, Value::None},
    Option{"hide-all", Command::Kind::HideAll, Value::None},
    Option{"notes", Command::Kind::Notes, Value::None},
    Option{"find", Command::Kind::Find, Value::Required},
    Option{"import-xpad", Command::Kind::ImportXpad, Value::Optional},
    Option{"shutdown", Command::Kind::Shutdown, Value::None},
    Option{"help", Command::Kind::Help, Value::None},
    Option{"version", Command::Kind::Version, Value::None},
};

// The options of Qt's own that the application object takes from the command line, with a value
// or without; a session manager restarts a program with -session.
bool isQtOption(const QString& arg, bool& takesValue) {
    static const QStringList withValue = {QStringLiteral("-platform"),
                                          QStringLiteral("-platformpluginpath"),
                                          QStringLiteral("-platformtheme"),
                                          QStringLiteral("-plugin"),
                                          QStringLiteral("-qwindowgeometry"),
                                          QStringLiteral("-qwindowicon"),
                                          QStringLiteral("-qwindowtitle"),
                                          QStringLiteral("-display"),
                                          QStringLiteral("-geometry"),
                                          QStringLiteral("-style"),
                                          QStringLiteral("-stylesheet"),
                                          QStringLiteral("-session"),
                                          QStringLiteral("-name"),
                                          QStringLiteral("-title"),
                                          QStringLiteral("-visual")};
    static const QStringList flags = {QStringLiteral("-reverse"), QStringLiteral("-nograb"),
                                      QStringLiteral("-dograb"), QStringLiteral("-sync"),
                                      QStringLiteral("-widgetcount")};
    QString name = arg;
    if (name.startsWith(QLatin1String("--"))) name.remove(0, 1);
    const qsizetype equals = name.indexOf(u'=');
    if (equals > 0) name.truncate(equals);
    takesValue = equals < 0 && withValue.contains(name);
    return withValue.contains(name) || flags.contains(name);
}

const Option* findOption(const QString& name) {
    for (const Option& option : kOptions)
        if (name == QLatin1String(option.name)) return &option;
    return nullptr;
}

const Option* optionOf(Command::Kind kind) {
    for (const Option& option : kOptions)
        if (option.kind == kind) return &option;
    return nullptr;
}

}  // namespace

std::optional<Command> ParseCommandLine(const QStringList& arguments, QString& error) {
    std::optional<Command> found;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        bool qtValue = false;
        if (isQtOption(arg, qtValue)) {
            if (qtValue) ++i;
            continue;
        }
        if (arg == QLatin1String("-h")) {
            found = Command{Command::Kind::Help, {}};
            return found;
        }
        if (arg == QLatin1String("-v")) {
            found = Command{Command::Kind::Version, {}};
            return found;
        }
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2) {
            error = QCoreApplication::translate("CommandLine", "unexpected argument '%1'").arg(arg);
            return std::nullopt;
        }
        QString name = arg.mid(2);
        std::optional<QString> value;
        if (const qsizetype equals = name.indexOf(u'='); equals >= 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        const Option* option = findOption(name);
        if (!option) {
            error = QCoreApplication::translate("CommandLine", "unknown option '--%1'").arg(name);
            return std::nullopt;
        }
        if (option->kind == Command::Kind::Help || option->kind == Command::Kind::Version) {
            found = Command{option->kind, {}};
            return found;
        }
        if (option->value == Value::None && value) {
            error = QCoreApplication::translate("CommandLine", "'--%1' takes no value").arg(name);
            return std::nullopt;
        }
        // A value may also be the next argument, unless that is an option itself.
        if (!value && option->value != Value::None && i + 1 < arguments.size() &&
            !arguments[i + 1].startsWith(u'-'))
            value = arguments[++i];
        if (option->value == Value::Required && (!value || value->trimmed().isEmpty())) {
            error = QCoreApplication::translate("CommandLine", "'--%1' needs a value").arg(name);
            return std::nullopt;
        }
        if (found) {
            error = QCoreApplication::translate("CommandLine",
                                                "one command at a time: '--%1' and '--%2'")
                        .arg(QLatin1String(optionOf(found->kind)->name), name);
            return std::nullopt;
        }
        found = Command{option->kind, value.value_or(QString())};
    }
    return found ? found : Command{};
}

QString UsageText() {
    return QCoreApplication::translate(
        "CommandLine",
        "Usage: tackvelle [COMMAND]\n"
        "Sticky notes on the desktop. Without a command, starts Tackvelle (or brings the\n"
        "running one forward). With one, hands it to the running Tackvelle, starting it first\n"
        "when none runs; bind these to keyboard shortcuts in your desktop's settings.\n"
        "\n"
        "Commands:\n"
        "  --new [TEMPLATE]      a new note from a template: its number (1-10) or its name;\n"
        "                        the first template when none is given\n"
        "  --toggle              hide the notes on the desktop, or show again those it hid\n"
        "  --show-all            show every note\n"
        "  --hide-all            hide every note\n"
        "  --notes               open Notes & Reminders\n"
        "  --find TEXT           open Notes & Reminders showing the notes that contain TEXT\n"
        "  --import-xpad [DIR]   import the notes of Xpad (from ~/.config/xpad by default)\n"
        "  --shutdown            save every note and end the running Tackvelle\n"
        "  -h, --help            show this help and exit\n"
        "  -v, --version         show the version and exit\n");
}

QString VersionText() {
    return QStringLiteral("Tackvelle %1\n").arg(QLatin1String(kVersion));
}

QByteArray EncodeCommand(const Command& command) {
    const Option* option = optionOf(command.kind);
    if (command.kind == Command::Kind::Start || !option) return QByteArrayLiteral("activate");
    QByteArray line = QByteArrayLiteral("do ") + option->name;
    if (!command.argument.isEmpty()) line += ' ' + QUrl::toPercentEncoding(command.argument);
    return line;
}

std::optional<Command> DecodeCommand(const QByteArray& line) {
    if (line == "activate") return Command{};
    if (!line.startsWith("do ")) return std::nullopt;
    const QByteArray rest = line.mid(3);
    const qsizetype blank = rest.indexOf(' ');
    const QByteArray name = blank < 0 ? rest : rest.left(blank);
    const Option* option = findOption(QString::fromLatin1(name));
    if (!option || option->kind == Command::Kind::Help || option->kind == Command::Kind::Version)
        return std::nullopt;
    Command command{option->kind, {}};
    if (blank >= 0) {
        if (option->value == Value::None) return std::nullopt;
        command.argument = QUrl::fromPercentEncoding(rest.mid(blank + 1));
    }
    if (option->value == Value::Required && command.argument.isEmpty()) return std::nullopt;
    return command;
}

}  // namespace qx::app
