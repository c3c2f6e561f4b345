// Notes holding long text with no space in it: opening, saving, typing into and pasting such a
// note, and making a note from such a template, the way the note windows do it, on the offscreen
// platform (set QT_QPA_PLATFORM to measure on another).
//
//   benchmark          work timed                                                    target
//   Open               RTF -> editor: loadRtf into the editor of a hidden note of the  <= 1 s
//                      default size, the note shown, events run until the editor has  for 1 MB
//                      painted (the text laid out, the scroll bar settled)
//   Save               editor -> RTF: saveRtf of the note Open made                  <= 1 s
//                                                                                    for 1 MB
//   Template           a note from a template of N characters without a space: loadRtf report
//                      into a hidden note of the template's default size, shown, the
//                      placeholders filled (<LONGDATE> at the start, <C> in the middle,
//                      <TIME> and <DATE> at the end), events run, painted
//   Paste              N characters without a space pasted (insertFromMimeData) into  report
//                      a shown note holding a line of ordinary text, laid out, painted
//   Type               one character typed in the middle of the note Open made, laid  report
//                      out (Qt lays out the whole paragraph again after every change)
//
// N is 1,048,576 characters (1 MiB of text, letters and digits at random) for all but Template,
// whose N is 184,320 (180 KiB); QX_BENCH_LONGTEXT_CHARS and QX_BENCH_TEMPLATE_CHARS override them.
// Each open or paste makes a new note window, as the program does; the figures are wall-clock
// time of the timed steps only (the window's making and removal are left out).
#include <benchmark/benchmark.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextDocument>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/store/templates.h"
#include "bench/bench_support.h"
#include "ui/rtf/rtf.h"
#include "ui/widgets/rich_edit.h"

namespace qx::bench {
namespace {

constexpr double kTargetSeconds = 1.0;

// A note window as TFrmNote lays one out: the editor 3 pixels in from the left, under the 16
// pixels of the caption panel, 8 narrower and 21 lower than the window.
constexpr int kNoteWidth = 137;  // TFrmNote's design size, the size of a new note
constexpr int kNoteHeight = 128;
constexpr int kTemplateSize = 120;  // a template's default width and height

// The editor with the paste entry point QTextEdit keeps protected.
class Editor : public ui::RichEdit {
  public:
    using RichEdit::insertFromMimeData;
    using RichEdit::RichEdit;
};

struct Note {
    std::unique_ptr<QWidget> window;
    Editor* editor = nullptr;
};

int textLength(const Editor& editor) {
    return editor.document()->characterCount() - 1;
}

Note makeNote(int width, int height) {
    Note note;
    note.window = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    note.window->resize(width, height);
    note.editor = new Editor(note.window.get());
    note.editor->setGeometry(3, 16, width - 8, height - 21);
    note.editor->setUrlDetection(true);  // as the program's default configuration has it
    return note;
}

// Counts the paint events of the editor's viewport.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Shown, every pending event run until the editor has painted what changed, the text laid out
// to its end. False when no paint came.
bool settle(Note& note) {
    PaintCounter counter;
    note.editor->viewport()->installEventFilter(&counter);
    if (!note.window->isVisible()) note.window->show();
    for (int round = 0; round < 200 && counter.paints == 0; ++round) {
        QApplication::processEvents();
        if (counter.paints == 0) QThread::msleep(1);
    }
    QApplication::processEvents();
    note.editor->viewport()->removeEventFilter(&counter);
    note.editor->document()->documentLayout()->documentSize();
    return counter.paints > 0;
}

std::int32_t longChars() {
    static const std::int32_t n = countFromEnvironment("QX_BENCH_LONGTEXT_CHARS", 1 << 20);
    return n;
}

std::int32_t templateChars() {
    static const std::int32_t n = countFromEnvironment("QX_BENCH_TEMPLATE_CHARS", 180 << 10);
    return n;
}

// Letters and digits at random, the same every run.
QString unbrokenText(qsizetype n) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString s(n, Qt::Uninitialized);
    std::uint32_t x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = QChar(kAlphabet[(x >> 16) % 62]);
    }
    return s;
}

QByteArray rtfOf(const QString& text) {
    QTextDocument doc;
    doc.setPlainText(text);
    return ui::WriteRtf(doc);
}

const QByteArray& longRtf() {
    static const QByteArray rtf = rtfOf(unbrokenText(longChars()));
    return rtf;
}

std::string seconds(double s) {
    return fixed(s, 3) + " s";
}

void report(int order, const std::string& label, double s, bool target) {
    summary()[order] = {
        label, seconds(s) + (target ? std::string(" (target <= ") + fixed(kTargetSeconds, 1) +
                                          " s: " + verdict(s <= kTargetSeconds) + ")"
                                    : std::string())};
}

// The note Open made last, for Save and Type.
Note& openedNote() {
    static Note note;
    return note;
}

void BM_Open(benchmark::State& state) {
    const QByteArray& rtf = longRtf();
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        Note note = makeNote(kNoteWidth, kNoteHeight);
        const Clock::time_point start = Clock::now();
        note.editor->loadRtf(rtf);
        const bool painted = settle(note);
        const double s = secondsSince(start);
        state.SetIterationTime(s);
        total += s;
        ++runs;
        if (!painted || textLength(*note.editor) != longChars() ||
            note.editor->verticalScrollBar()->maximum() <= 0) {
            state.SkipWithError("the note did not open with its text laid out");
            return;
        }
        openedNote() = std::move(note);
    }
    state.counters["chars"] = longChars();
    report(1, "Open", total / runs, longChars() == (1 << 20));
}

void BM_Save(benchmark::State& state) {
    Note& note = openedNote();
    if (!note.editor) {
        state.SkipWithError("Open did not run");
        return;
    }
    double total = 0;
    int runs = 0;
    QByteArray saved;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        saved = note.editor->saveRtf();
        const double s = secondsSince(start);
        state.SetIterationTime(s);
        total += s;
        ++runs;
    }
    if (saved != longRtf()) {
        state.SkipWithError("the saved RTF is not the RTF opened");
        return;
    }
    report(2, "Save", total / runs, longChars() == (1 << 20));
}

void BM_Type(benchmark::State& state) {
    Note& note = openedNote();
    if (!note.editor) {
        state.SkipWithError("Open did not run");
        return;
    }
    note.editor->setCaretPosition(longChars() / 2);
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        const Clock::time_point start = Clock::now();
        QApplication::sendEvent(note.editor, &press);
        QApplication::sendEvent(note.editor, &release);
        const bool painted = settle(note);
        const double s = secondsSince(start);
        if (!painted) {
            state.SkipWithError("the editor did not paint the character typed");
            return;
        }
        state.SetIterationTime(s);
        total += s;
        ++runs;
    }
    report(5, "Type", total / runs, false);
    summary()[5].second += " a character, in the middle of the opened note";
}

void BM_Template(benchmark::State& state) {
    const qsizetype n = templateChars();
    QString text = unbrokenText(n);
    text.replace(n - 14, 14, QStringLiteral("<TIME><DATE>."));
    text.replace(n / 2, 3, QStringLiteral("<C>"));
    text.replace(0, 10, QStringLiteral("<LONGDATE>"));
    const QByteArray rtf = rtfOf(text);
    const QDateTime now(QDate(2025, 1, 1), QTime(12, 30));
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        Note note = makeNote(kTemplateSize, kTemplateSize);
        const Clock::time_point start = Clock::now();
        note.editor->loadRtf(rtf);
        note.window->show();
        app::FillTemplatePlaceholders(*note.editor, now, QStringLiteral("M/d/yyyy"));
        const bool painted = settle(note);
        const double s = secondsSince(start);
        state.SetIterationTime(s);
        total += s;
        ++runs;
        const QString filled = note.editor->plainText();
        if (!painted || filled.contains(u'<') ||
            !filled.startsWith(QStringLiteral("Wednesday, January 1")) ||
            !filled.endsWith(QStringLiteral("1/1/2025."))) {
            state.SkipWithError("the placeholders were not filled");
            return;
        }
    }
    state.counters["chars"] = static_cast<double>(n);
    report(3, "Template", total / runs, false);
    summary()[3].second += ", " + std::to_string(n) + " characters";
}

void BM_Paste(benchmark::State& state) {
    QMimeData data;
    data.setText(unbrokenText(longChars()));
    double total = 0;
    int runs = 0;
    for (auto _ : state) {
        Note note = makeNote(kNoteWidth, kNoteHeight);
        note.editor->loadRtf("{\\rtf1\\ansi\\pard A shopping list: \\par}");
        settle(note);
        note.editor->setCaretPosition(textLength(*note.editor));
        const Clock::time_point start = Clock::now();
        note.editor->insertFromMimeData(&data);
        const bool painted = settle(note);
        const double s = secondsSince(start);
        state.SetIterationTime(s);
        total += s;
        ++runs;
        if (!painted || textLength(*note.editor) <= longChars()) {
            state.SkipWithError("the text was not pasted");
            return;
        }
    }
    report(4, "Paste", total / runs, false);
}

BENCHMARK(BM_Open)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Template)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paste)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Type)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Qt's windows go before the application object does.
void closeNotes() {
    openedNote() = Note{};
}

}  // namespace qx::bench

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = qx::bench::runBenchmarks(
        argc, argv,
        {.name = "qx_longtext_bench",
         .summaryHeading = "Long text without spaces, mean wall-clock time (offscreen):",
         .labelWidth = 8,
         .closeFiles = [] {}});  // no table is opened
    qx::bench::closeNotes();
    return result;
}
