#include "ui/services/handles.h"

#include <QList>
#include <QSet>
#include <QtTest>
#include <functional>
#include <memory>

using qx::ui::HandleRegistry;
using qx::ui::MessageTarget;

namespace {

struct Message {
    int message;
    long long wParam;
    long long lParam;
    bool operator==(const Message&) const = default;
};

// Records what it is sent and runs `onMessage`, if any, while handling it.
class Recorder : public MessageTarget {
  public:
    void handleMessage(int message, long long wParam, long long lParam) override {
        received.append({message, wParam, lParam});
        if (onMessage) onMessage();
    }
    QList<Message> received;
    std::function<void()> onMessage;
};

}  // namespace

class HandlesTest : public QObject {
    Q_OBJECT

  private slots:
    void handlesAreUniqueAndFitTheField() {
        HandleRegistry registry;
        Recorder target;
        QSet<long long> seen;
        for (int i = 0; i < 100; ++i) {
            const long long handle = registry.add(&target);
            QVERIFY(handle >= 1'000'000 && handle <= 1'000'000'100);
            QVERIFY(!seen.contains(handle));
            seen.insert(handle);
        }
    }

    // A stale number from an earlier run must not name this run's first window, so the base
    // differs between runs.
    void eachRegistryStartsFromItsOwnBase() {
        Recorder target;
        QSet<long long> firsts;
        for (int i = 0; i < 3; ++i) firsts.insert(HandleRegistry().add(&target));
        QVERIFY(firsts.size() > 1);
    }

    void handlesWrapAfterTheLargestTheFieldHolds() {
        HandleRegistry registry(HandleRegistry::kMaxHandle);
        Recorder target;
        QCOMPARE(registry.add(&target), 9'999'999'999LL);
        QCOMPARE(registry.add(&target), 1LL);
        QCOMPARE(registry.add(&target), 2LL);
    }

    void nullTargetGetsNoHandle() {
        HandleRegistry registry(10);
        QCOMPARE(registry.add(nullptr), 0LL);
        QCOMPARE(registry.size(), std::size_t(0));
    }

    void send_data() {
        QTest::addColumn<QString>("which");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("live") << "live" << true;
        QTest::newRow("zero") << "zero" << false;
        QTest::newRow("unknown") << "unknown" << false;
        QTest::newRow("negative") << "negative" << false;
        QTest::newRow("removed") << "removed" << false;
        QTest::newRow("replaced by null") << "replaced by null" << false;
    }
    void send() {
        QFETCH(QString, which);
        QFETCH(bool, delivered);
        HandleRegistry registry(500);
        Recorder target;
        long long handle = registry.add(&target);
        if (which == "zero") handle = 0;
        if (which == "unknown") handle += 1;
        if (which == "negative") handle = -handle;
        if (which == "removed") registry.remove(handle);
        if (which == "replaced by null") registry.replace(handle, nullptr);

        QCOMPARE(registry.send(handle, qx::ui::WM_NOTEHIDE, qx::ui::SC_CLOSE, 0), delivered);
        const QList<Message> expected =
            delivered ? QList<Message>{{qx::ui::WM_NOTEHIDE, qx::ui::SC_CLOSE, 0}}
                      : QList<Message>{};
        QCOMPARE(target.received, expected);
    }

    // A window re-created to change its style keeps its handle.
    void replacedHandleReachesTheNewTarget() {
        HandleRegistry registry(500);
        Recorder oldWindow;
        Recorder newWindow;
        const long long handle = registry.add(&oldWindow);
        registry.replace(handle, &newWindow);
        QCOMPARE(registry.find(handle), &newWindow);
        QVERIFY(registry.send(handle, qx::ui::WM_NOTEPROPS, 1, 2));
        QVERIFY(oldWindow.received.isEmpty());
        QCOMPARE(newWindow.received.size(), 1);
    }

    void replacingAnUnknownHandleAddsNothing() {
        HandleRegistry registry(500);
        Recorder target;
        registry.replace(77, &target);
        QCOMPARE(registry.find(77), nullptr);
        QVERIFY(!registry.send(77, qx::ui::WM_NOTEHIDE));
    }

    // A note window that closes and deletes itself while handling WM_NOTEHIDE.
    void targetMayDeleteItselfWhileHandling() {
        HandleRegistry registry(500);
        auto* target = new Recorder;
        const long long handle = registry.add(target);
        target->onMessage = [&registry, handle, target] {
            registry.remove(handle);
            delete target;
        };
        QVERIFY(registry.send(handle, qx::ui::WM_NOTEHIDE));
        QCOMPARE(registry.find(handle), nullptr);
        QVERIFY(!registry.send(handle, qx::ui::WM_NOTEHIDE));
    }

    // The shutdown of one note may open or close others.
    void targetMayChangeOtherHandlesWhileHandling() {
        HandleRegistry registry(500);
        Recorder first;
        Recorder second;
        Recorder third;
        const long long a = registry.add(&first);
        const long long b = registry.add(&second);
        long long c = 0;
        first.onMessage = [&] {
            registry.remove(b);
            c = registry.add(&third);
        };
        QVERIFY(registry.send(a, qx::ui::WM_NOTESHUTDOWN));
        QVERIFY(!registry.send(b, qx::ui::WM_NOTESHUTDOWN));
        QVERIFY(registry.send(c, qx::ui::WM_NOTESHUTDOWN));
        QCOMPARE(third.received.size(), 1);
    }

    // A window deleted without removing its handle does not leave it dangling.
    void deletedTargetLeavesTheProcessRegistry() {
        auto target = std::make_unique<Recorder>();
        const long long first = qx::ui::handles().add(target.get());
        const long long second = qx::ui::handles().add(target.get());
        Recorder other;
        const long long kept = qx::ui::handles().add(&other);
        target.reset();
        QCOMPARE(qx::ui::handles().find(first), nullptr);
        QCOMPARE(qx::ui::handles().find(second), nullptr);
        QVERIFY(!qx::ui::handles().send(first, qx::ui::WM_NOTEHIDE));
        QCOMPARE(qx::ui::handles().find(kept), &other);
        qx::ui::handles().remove(kept);
    }
};

QTEST_GUILESS_MAIN(HandlesTest)
#include "handles_test.moc"
