#include "ui/services/screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace qx::ui {

namespace {

std::optional<bool> placesKnownOverride;

}  // namespace

bool WindowPlacesKnown() {
    if (placesKnownOverride) return *placesKnownOverride;
    // "wayland", "wayland-egl", "wayland-brcm" and the like: every Wayland platform of Qt.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void SetWindowPlacesKnown(std::optional<bool> known) {
    placesKnownOverride = known;
}

void KeepOnScreen(QWidget& window) {
    if (!WindowPlacesKnown()) return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    const QRect r = window.geometry();
    QScreen* nearest = nullptr;
    long long best = -1;
    for (QScreen* s : screens) {
        const QRect area = s->availableGeometry();
        if (area.intersects(r)) return;
        const QPoint d = area.center() - r.center();
        const long long distance = 1LL * d.x() * d.x() + 1LL * d.y() * d.y();
        if (best < 0 || distance < best) {
            best = distance;
            nearest = s;
        }
    }
    const QRect area = nearest->availableGeometry();
    const int left = std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - r.width() + 1));
    const int top = std::clamp(r.top(), area.top(), std::max(area.top(), area.bottom() - r.height() + 1));
    window.move(left, top);
}

QRect AvailableGeometry(const QWidget* window) {
    QScreen* screen = window ? QGuiApplication::screenAt(window->geometry().center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace qx::ui
