// The program's icon in the notification area. A left click and a double click do different
// things (a menu of templates, a new note at once), so a click is reported only once the
// double-click interval has passed without a second one; the right button shows the context
// menu, which QSystemTrayIcon does by itself.
//
// Tray hosts differ in what they report for a double click: an X11 tray sends Trigger then
// DoubleClick, a StatusNotifier host may send two Triggers. Both count as one double click, and a
// DoubleClick that follows two Triggers already taken as one is not counted again.
#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>

class QMenu;

namespace qx::ui {

class TrayIcon : public QObject {
    Q_OBJECT

  public:
    TrayIcon(const QIcon& icon, const QString& toolTip, QObject* parent = nullptr);

    // Whether the desktop has a notification area at all.
    static bool available();

    // The menu of the right button (not owned).
    void setContextMenu(QMenu* menu);
    void setToolTip(const QString& toolTip);
    void show();
    void hide();
    bool isVisible() const;

  public slots:
    // What QSystemTrayIcon::activated reports; public so that tests can play a host's clicks.
    void handleActivation(QSystemTrayIcon::ActivationReason reason);

  signals:
    // A single left click, at the cursor position of the click.
    void clicked(QPoint globalPos);
    void doubleClicked(QPoint globalPos);

  private:
    void emitClick();
    void emitDoubleClick();

    QSystemTrayIcon tray_;
    QTimer clickTimer_;
    QPoint clickPos_;
    // Since two Triggers were taken as a double click; a DoubleClick within the interval after
    // that belongs to the same double click.
    QElapsedTimer sinceTriggerDouble_;
};

}  // namespace qx::ui
