// The note window on a real notes table: what UpdateNote writes, collapse and expand, the drag
// and resize bands, the menu's hide, trash and e-mail, stay on top, the three messages, a close
// by the window system, the autosave, a note saved off every screen, and the places kept where
// the platform cannot tell them.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

#include "app/glyphs.h"
#include "app/store/record_values.h"
#include "support/app_fixture.h"
#include "ui/services/ansi.h"
#include "ui/services/handles.h"
#include "ui/services/screens.h"
#include "ui/services/shell.h"
#include "ui/widgets/rich_edit.h"

using namespace qx;
using app::TFrmNote;
using test::AppFixture;

class NoteWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        f_ = std::make_unique<AppFixture>();
        f_->installTemplates();
        f_->start();
        note_ = f_->main->NewNoteFromTemplate(1);
        QVERIFY(note_);
    }
    void cleanup() {
        ui::SetShellOpenHandler(nullptr);
        ui::SetMailProgramCheck(nullptr);
        ui::SetWindowPlacesKnown(std::nullopt);
        f_.reset();
    }

    void updateNoteWritesEveryField();
    void collapseAndExpand();
    void theCaptionBarGrowsWithItsFont();
    void pressBands_data();
    void pressBands();
    void dragAndResizeWithTheMouse();
    void messagesReachTheWindow();
    void trashNote();
    void trashNoteWithoutTheTrashLock();
    void saveWithoutTheRecordLock();
    void emailNote();
    void stayOnTopTwice();
    void closedByTheWindowSystem();
    void autosaveKeepsShowing();
    void noteOffEveryScreenComesBack();
    void placesThePlatformCannotTellAreNotStored();
    void glyphsTakeTheCaptionColour();
    void glyphFloodFill();
    void glyphsStayCrispOnDenseScreens();

  private:
    TQxDbf& record() {
        TQxDbf& notes = f_->views.empty() ? f_->view(app::NoteTable::Notes) : *f_->views.front();
        notes.Go(recordNumber_ ? recordNumber_ : note_->recordNumber);
        return notes;
    }

    std::unique_ptr<AppFixture> f_;
    TFrmNote* note_ = nullptr;
    std::int32_t recordNumber_ = 0;
};

void NoteWindowTest::updateNoteWritesEveryField() {
    note_->setGeometry(31, 42, 211, 160);
    note_->setNoteColor(QColor(0x10, 0x20, 0x30));
    note_->setCaptionText(QStringLiteral("Caption \u00e9 & more"));
    note_->setCaptionFont(QStringLiteral("DejaVu Sans"), 11, QColor(0xAA, 0xBB, 0xCC));
    note_->editor().loadRtf("{\\rtf1\\ansi {\\b bold} text}");
    note_->setStayOnTop(true);
    note_->alarmActive = true;
    note_->alarmType = 3;
    note_->alarmDate = QDate(2027, 2, 28);
    note_->alarmTime = QTime(9, 5);
    note_->expires = true;
    note_->expireType = 2;
    note_->expireToTrash = false;
    note_->expireDate = QDate(2028, 2, 29);
    note_->expireTime = QTime(0, 0);
    TQxDbf& before = record();
    const std::string handle = before.GetField("HANDLE");
    const std::string created = before.GetField("DATECREATE");
    note_->saveMode = TFrmNote::kSaveHidden;
    note_->UpdateNote();
    QVERIFY(note_->saved());

    TQxDbf& r = record();
    QCOMPARE(r.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(r.GetLongField("COLOR"), 0x302010);
    QCOMPARE(r.GetCField("MINIMIZED"), std::string("N"));
    QCOMPARE(r.GetLongField("LEFT"), 31);
    QCOMPARE(r.GetLongField("TOP"), 42);
    QCOMPARE(r.GetLongField("WIDTH"), 211);
    QCOMPARE(r.GetLongField("HEIGHT"), 160);
    QCOMPARE(ui::FromAnsi(r.GetCField("DESC")).trimmed(), QStringLiteral("Caption \u00e9 & more"));
    QCOMPARE(r.GetCField("STAYONTOP"), std::string("Y"));
    QCOMPARE(r.GetCField("ALARMACT"), std::string("Y"));
    QCOMPARE(r.GetLongField("ALARMTYPE"), 3);
    QCOMPARE(app::FieldTextToDate(r.GetDField("ALARMDATE")), QDate(2027, 2, 28));
    QCOMPARE(test::Trimmed(r.GetCField("ALARMTIME")), std::string("9:5"));
    QCOMPARE(r.GetCField("EXPIRES"), std::string("Y"));
    QCOMPARE(r.GetLongField("EXPIRETYPE"), 2);
    QCOMPARE(app::FieldTextToDate(r.GetDField("EXPIREDATE")), QDate(2028, 2, 29));
    QCOMPARE(test::Trimmed(r.GetCField("EXPIRETIME")), std::string("0:0"));
    QCOMPARE(r.GetCField("EXPIRETRSH"), std::string("N"));
    QCOMPARE(ui::FromAnsi(r.GetCField("CAPFONTNAM")).trimmed(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(r.GetRealField("CAPFONTSIZ"), 11.0);
    QCOMPARE(r.GetLongField("CAPFONTCOL"), 0xCCBBAA);
    QCOMPARE(r.GetField("HANDLE"), handle);
    QCOMPARE(r.GetField("DATECREATE"), created);
    QTextDocument doc;
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(r))), QStringLiteral("bold text"));

    // Save mode 99 leaves SHOWING as it stands.
    note_->saveMode = TFrmNote::kSaveKeepShowing;
    note_->UpdateNote();
    QCOMPARE(record().GetCField("SHOWING"), std::string("N"));
    note_->saveMode = TFrmNote::kSaveShowing;
    note_->UpdateNote();
    QCOMPARE(record().GetCField("SHOWING"), std::string("Y"));
}

void NoteWindowTest::theCaptionBarGrowsWithItsFont() {
    note_->setGeometry(500, 100, 250, 200);
    note_->setCaptionText(QStringLiteral("Readable"));
    note_->setCaptionFont(note_->captionFontName(), 12, Qt::black);
    const QLabel& caption = note_->captionLabel();
    const int needed = QFontMetrics(caption.font()).height();
    QVERIFY(needed > 15);
    QVERIFY(caption.height() >= needed);
    QVERIFY(note_->editor().geometry().top() > caption.geometry().bottom());
    QCOMPARE(note_->editor().geometry().bottom(), 200 - 5 - 1);
    const QRect bar(0, 0, note_->width(), caption.geometry().bottom() + 2);
    for (const QToolButton* b : note_->findChildren<QToolButton*>())
        QVERIFY2(bar.contains(b->geometry()), qPrintable(b->objectName()));
    // Collapsed, the note is its caption bar, still tall enough for the caption.
    note_->collapse();
    QVERIFY(note_->height() >= needed);
    QCOMPARE(note_->height(), caption.geometry().bottom() + 2);
    note_->expand();
    QCOMPARE(note_->geometry(), QRect(500, 100, 250, 200));
    // Back at the design's 8 points, the design's bar.
    note_->collapse();
    note_->setCaptionFont(note_->captionFontName(), 8, Qt::black);
    QCOMPARE(note_->height(), 15);
}

void NoteWindowTest::collapseAndExpand() {
    note_->setGeometry(500, 100, 250, 128);
    note_->collapse();
    QVERIFY(note_->collapsed());
    QCOMPARE(note_->geometry(), QRect(650, 100, 100, 15));
    QVERIFY(note_->findChild<QToolButton*>(QStringLiteral("BtnExpand"))->isVisibleTo(note_));
    QVERIFY(!note_->findChild<QToolButton*>(QStringLiteral("BtnCloseUp"))->isVisibleTo(note_));
    note_->expand();
    QCOMPARE(note_->geometry(), QRect(500, 100, 250, 128));
    QVERIFY(note_->findChild<QToolButton*>(QStringLiteral("BtnCloseUp"))->isVisibleTo(note_));

    // Hidden while collapsed: the expanded window's place and size are stored.
    note_->collapse();
    recordNumber_ = note_->recordNumber;
    note_->hideNote();
    TQxDbf& r = record();
    QCOMPARE(r.GetCField("MINIMIZED"), std::string("Y"));
    QCOMPARE(r.GetLongField("LEFT"), 500);
    QCOMPARE(r.GetLongField("WIDTH"), 250);
    QCOMPARE(r.GetLongField("HEIGHT"), 128);
    QCOMPARE(r.GetCField("SHOWING"), std::string("N"));
}

void NoteWindowTest::pressBands_data() {
    QTest::addColumn<bool>("collapsed");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("action");
    using P = TFrmNote::Press;
    // The window is 200 x 150.
    QTest::newRow("middle drags") << false << QPoint(100, 50) << int(P::Drag);
    QTest::newRow("5 from the right, 50 from the bottom") << false << QPoint(195, 100)
                                                          << int(P::ResizeHorizontal);
    QTest::newRow("exactly 10 from the right") << false << QPoint(190, 100) << int(P::ResizeHorizontal);
    QTest::newRow("11 from the right") << false << QPoint(189, 100) << int(P::Drag);
    QTest::newRow("bottom band") << false << QPoint(100, 145) << int(P::ResizeVertical);
    QTest::newRow("corner") << false << QPoint(195, 145) << int(P::ResizeDiagonal);
    QTest::newRow("collapsed only moves") << true << QPoint(95, 10) << int(P::Drag);
}

void NoteWindowTest::pressBands() {
    QFETCH(bool, collapsed);
    QFETCH(QPoint, at);
    QFETCH(int, action);
    note_->setGeometry(100, 100, 200, 150);
    if (collapsed) note_->collapse();
    QCOMPARE(int(note_->pressAction(at.x(), at.y())), action);
}

void NoteWindowTest::dragAndResizeWithTheMouse() {
    note_->setGeometry(100, 100, 200, 150);
    QWidget& panel = note_->panel();
    // A move over the right band shows the resize cursor, and a press there resizes.
    QTest::mouseMove(&panel, QPoint(195, 60));
    QCOMPARE(panel.cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(195, 60));
    QMouseEvent grow(QEvent::MouseMove, QPointF(225, 60), panel.mapToGlobal(QPointF(225, 60)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&panel, &grow);
    QCOMPARE(note_->size(), QSize(230, 150));
    // Below the minimum width it stops at 100.
    QMouseEvent shrink(QEvent::MouseMove, QPointF(-300, 60), panel.mapToGlobal(QPointF(-300, 60)),
                       Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&panel, &shrink);
    QCOMPARE(note_->width(), 100);
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(-300, 60));

    // A press on the caption drags the whole window.
    note_->setGeometry(100, 100, 200, 150);
    QLabel& caption = note_->captionLabel();
    QTest::mousePress(&caption, Qt::LeftButton, {}, QPoint(20, 5));
    QMouseEvent drag(QEvent::MouseMove, QPointF(50, -15), caption.mapToGlobal(QPointF(50, -15)),
                     Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&caption, &drag);
    QCOMPARE(note_->pos(), QPoint(130, 80));
    QCOMPARE(note_->size(), QSize(200, 150));
    QTest::mouseRelease(&caption, Qt::LeftButton, {}, QPoint(50, -15));
}

void NoteWindowTest::messagesReachTheWindow() {
    recordNumber_ = note_->recordNumber;
    TFrmNote* second = f_->main->NewNoteFromTemplate(2);
    const std::int32_t secondRecord = second->recordNumber;
    const long long secondHandle = second->handle();
    QVERIFY(ui::handles().send(note_->handle(), ui::WM_NOTEHIDE, ui::SC_CLOSE, 0));
    QVERIFY(ui::handles().send(secondHandle, ui::WM_NOTESHUTDOWN, ui::SC_CLOSE, 0));
    AppFixture::settle();
    QCOMPARE(f_->main->noteWindows().size(), 0);
    QCOMPARE(record().GetCField("SHOWING"), std::string("N"));
    record().Go(secondRecord);
    QCOMPARE(f_->views.front()->GetCField("SHOWING"), std::string("Y"));
    // A stale handle reaches nothing.
    QVERIFY(!ui::handles().send(secondHandle, ui::WM_NOTEHIDE, ui::SC_CLOSE, 0));
}

void NoteWindowTest::trashNote() {
    note_->editor().loadRtf("to the bin");
    recordNumber_ = note_->recordNumber;
    const long long handle = note_->handle();
    note_->trashNote();
    AppFixture::settle();
    QCOMPARE(f_->main->noteWindows().size(), 0);
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QVERIFY(AppFixture::column(notes, "DESC").empty());
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    QCOMPARE(AppFixture::column(trash, "SHOWING"), std::vector<std::string>{"Y"});
    trash.GoTop();
    QCOMPARE(trash.GetLongField("HANDLE"), static_cast<std::int32_t>(handle));
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(trash))), QStringLiteral("to the bin"));
}

void NoteWindowTest::trashNoteWithoutTheTrashLock() {
    TQxDbf& trash = f_->view(app::NoteTable::Trash);
    QVERIFY(trash.ALock());
    note_->editor().loadRtf("stays");
    note_->trashNote();
    trash.UnLock();
    AppFixture::settle();
    QCOMPARE(f_->main->noteWindows().size(), 1);
    QVERIFY(note_->isVisible());
    QVERIFY(AppFixture::column(trash, "SHOWING").empty());
    TQxDbf& notes = f_->view(app::NoteTable::Notes);
    QCOMPARE(AppFixture::column(notes, "SHOWING"), std::vector<std::string>{"Y"});
    // Still in use, so a close by the window system saves it again.
    QVERIFY(!note_->saved());
}

// Another program holds the note's record: the save writes nothing, its text neither, and the text
// on disk outlives the saves of other notes that come after.
void NoteWindowTest::saveWithoutTheRecordLock() {
    const QString before = QStringLiteral("kept on disk ") + QString(300, u'k');
    note_->editor().loadRtf(before.toUtf8());
    note_->UpdateNote();
    TQxDbf& holder = record();
    QVERIFY(holder.RLock());
    note_->editor().loadRtf("typed while the record was held");
    note_->move(77, 88);
    note_->UpdateNote();

    TFrmNote* other = f_->main->NewNoteFromTemplate(1);
    QVERIFY(other);
    other->editor().loadRtf((QStringLiteral("another note ") + QString(600, u'x')).toUtf8());
    other->UpdateNote();
    holder.UnLock();

    TQxDbf& notes = record();
    QVERIFY(notes.GetLongField("LEFT") != 77);
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(notes))), before);
}

void NoteWindowTest::emailNote() {
    QList<QUrl> opened;
    ui::SetShellOpenHandler([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    bool mailProgram = true;
    ui::SetMailProgramCheck([&mailProgram] { return mailProgram; });
    note_->editor().loadRtf("Tom & Jerry\nsee you");
    note_->emailNote();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0].toString(QUrl::FullyEncoded),
             QStringLiteral("mailto:?body=Tom%20%26%20Jerry%0D%0Asee%20you"));
    QCOMPARE(note_->editor().textCursor().selectedText().size(), qsizetype(19));
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        QCOMPARE(clipboard->text(), QStringLiteral("Tom & Jerry\nsee you"));
    QVERIFY(f_->ui.messages.empty());
    // Without a mail program the user hears so, and where the text went.
    mailProgram = false;
    note_->emailNote();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(f_->ui.messages.size(), std::size_t(1));
    QVERIFY(f_->ui.messages[0].find("No mail program") != std::string::npos);
    QVERIFY(f_->ui.messages[0].find("clipboard") != std::string::npos);
}

void NoteWindowTest::stayOnTopTwice() {
    QAction* item = note_->menu().findChild<QAction*>(QStringLiteral("MnuStayOnTop"));
    QVERIFY(item);
    item->trigger();
    QVERIFY(note_->stayOnTop());
    QVERIFY(note_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    item->trigger();
    QVERIFY(!note_->stayOnTop());
    QVERIFY(!note_->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(note_->isVisible());
    recordNumber_ = note_->recordNumber;
    QCOMPARE(record().GetLongField("HANDLE"), static_cast<std::int32_t>(note_->handle()));
    QVERIFY(ui::handles().send(note_->handle(), ui::WM_NOTEHIDE, ui::SC_CLOSE, 0));
    QCOMPARE(record().GetCField("SHOWING"), std::string("N"));
}

void NoteWindowTest::closedByTheWindowSystem() {
    recordNumber_ = note_->recordNumber;
    note_->editor().loadRtf("closed by alt+f4");
    QVERIFY(note_->close());
    AppFixture::settle();
    TQxDbf& r = record();
    QCOMPARE(r.GetCField("SHOWING"), std::string("N"));
    QCOMPARE(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(r))), QStringLiteral("closed by alt+f4"));
}

void NoteWindowTest::autosaveKeepsShowing() {
    recordNumber_ = note_->recordNumber;
    note_->editor().setFocus();
    QTest::keyClicks(&note_->editor(), "typed");
    // The table stands somewhere else when the save comes: it is put back there.
    TQxDbf& notes = f_->main->QxNotes();
    QVERIFY(f_->main->NewNoteFromTemplate(2));
    const std::int32_t where = notes.recNo();
    note_->move(77, 88);
    note_->flushAutosave();
    QCOMPARE(notes.recNo(), where);
    TQxDbf& r = record();
    QCOMPARE(r.GetCField("SHOWING"), std::string("Y"));
    QCOMPARE(r.GetLongField("LEFT"), 77);
    QVERIFY(ui::PlainTextOfRtf(QByteArray::fromStdString(app::ReadMemo(r))).contains(QStringLiteral("typed")));
    QVERIFY(!note_->saved());
}

void NoteWindowTest::noteOffEveryScreenComesBack() {
    recordNumber_ = note_->recordNumber;
    note_->setGeometry(40000, 30000, 200, 150);
    note_->saveMode = TFrmNote::kSaveShowing;
    note_->UpdateNote();
    note_->close();
    AppFixture::settle();
    TQxDbf& r = record();
    QCOMPARE(r.GetLongField("LEFT"), 40000);
    TFrmNote* back = f_->main->OpenNoteWindow(r);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(back->geometry()), qPrintable(QStringLiteral("%1,%2").arg(back->x()).arg(back->y())));
    QCOMPARE(back->size(), QSize(200, 150));
}

// Natively on Wayland Qt reports a window at 0,0 or wherever it was asked to be: a note keeps the
// place its record holds through the platform's moves, a collapse (which elsewhere keeps the
// right edge) and every save, while the sizes it is given are stored.
void NoteWindowTest::placesThePlatformCannotTellAreNotStored() {
    recordNumber_ = note_->recordNumber;
    note_->setGeometry(300, 200, 260, 180);
    note_->saveMode = TFrmNote::kSaveShowing;
    note_->UpdateNote();
    note_->close();
    AppFixture::settle();

    ui::SetWindowPlacesKnown(false);
    TFrmNote* note = f_->main->OpenNoteWindow(record());
    QCOMPARE(note->storedPlace(), QPoint(300, 200));
    note->move(0, 0);
    note->resize(300, 220);
    note->flushAutosave();
    TQxDbf& resized = record();
    QCOMPARE(resized.GetLongField("LEFT"), 300);
    QCOMPARE(resized.GetLongField("TOP"), 200);
    QCOMPARE(resized.GetLongField("WIDTH"), 300);
    QCOMPARE(resized.GetLongField("HEIGHT"), 220);

    note->collapse();
    note->move(40, 0);
    note->saveMode = TFrmNote::kSaveShowing;
    note->UpdateNote();
    TQxDbf& collapsed = record();
    QCOMPARE(collapsed.GetCField("MINIMIZED"), std::string("Y"));
    QCOMPARE(collapsed.GetLongField("LEFT"), 300);
    QCOMPARE(collapsed.GetLongField("TOP"), 200);
    QCOMPARE(collapsed.GetLongField("WIDTH"), 300);
    QCOMPARE(collapsed.GetLongField("HEIGHT"), 220);
}

void NoteWindowTest::glyphsTakeTheCaptionColour() {
    const QColor red(200, 0, 0);
    note_->setCaptionFont(QStringLiteral("DejaVu Sans"), 9, red);
    note_->paintGlyphs();
    for (app::Glyph g : {app::Glyph::Menu, app::Glyph::CloseUp, app::Glyph::Expand, app::Glyph::Exit}) {
        const QImage image = note_->glyph(g);
        QCOMPARE(QColor(image.pixel(app::GlyphTestPoint(g))), red);
        // The whole shape, not only the test point.
        int black = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) black += image.pixel(x, y) == 0xFF000000;
        QCOMPARE(black, 0);
    }
    // Once coloured, a glyph keeps its colour.
    note_->setCaptionFont(QStringLiteral("DejaVu Sans"), 9, Qt::blue);
    note_->paintGlyphs();
    QCOMPARE(QColor(note_->glyph(app::Glyph::Exit).pixel(3, 3)), red);
}

void NoteWindowTest::glyphFloodFill() {
    QImage cross = app::GlyphImage(app::Glyph::Exit);
    QVERIFY(app::FloodFillGlyph(cross, {3, 3}, Qt::red));
    int red = 0;
    for (int y = 0; y < cross.height(); ++y)
        for (int x = 0; x < cross.width(); ++x) {
            QVERIFY(cross.pixel(x, y) != 0xFF000000);
            red += cross.pixel(x, y) == QColor(Qt::red).rgb();
        }
    QCOMPARE(red, 20);  // both strokes, two pixels wide, where they meet counted once
    // The test point is no longer black: a second colour changes nothing.
    QVERIFY(!app::FloodFillGlyph(cross, {3, 3}, Qt::blue));
    // A white test point fills nothing.
    QImage menu = app::GlyphImage(app::Glyph::Menu);
    QVERIFY(!app::FloodFillGlyph(menu, {0, 0}, Qt::red));
    QVERIFY(app::FloodFillGlyph(menu, {4, 4}, Qt::red));
    QCOMPARE(menu.pixel(0, 2), QColor(Qt::red).rgb());
}

// On a screen of two (or one and a half) device pixels per pixel each glyph pixel is a square of
// device pixels: the same shape at the same size, not a blurred enlargement.
void NoteWindowTest::glyphsStayCrispOnDenseScreens() {
    QImage cross = app::GlyphImage(app::Glyph::Exit);
    QVERIFY(app::FloodFillGlyph(cross, {3, 3}, Qt::red));
    for (const auto& [ratio, scale] : {std::pair{1.0, 1}, {1.5, 2}, {2.0, 2}, {3.0, 3}}) {
        const QPixmap pixmap = app::GlyphPixmap(cross, ratio);
        QCOMPARE(pixmap.devicePixelRatio(), qreal(scale));
        QCOMPARE(pixmap.deviceIndependentSize().toSize(), cross.size());
        const QImage shown = pixmap.toImage();
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb source = cross.pixel(x / scale, y / scale);
                const QRgb here = shown.pixel(x, y);
                if (source == 0xFFFFFFFF)
                    QCOMPARE(qAlpha(here), 0);
                else
                    QCOMPARE(here, source);
            }
    }
}

QTEST_MAIN(NoteWindowTest)
#include "note_window_test.moc"
