// RTF from outside (a note's memo written by another program, a pasted or imported file): any
// bytes must read into a document without a crash, a hang or memory out of proportion to the
// input, whether they are RTF, damaged RTF or the plain text of an old note.
//
// Whatever was read is then written and read again. Our own RTF must be 7-bit, must read without
// complaint, and must give back the same plain text; written once more it must come out the same,
// byte for byte (the second document holds exactly what the first one did).
#include <QByteArray>
#include <QGuiApplication>
#include <QString>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ui/rtf/rtf.h"

namespace {

[[noreturn]] void failWith(const char* what, const QByteArray& detail) {
    std::fprintf(stderr, "rtf_fuzz: %s\n%s\n", what, detail.constData());
    std::abort();
}

}  // namespace

// Fonts and text layout need a GUI application; the offscreen platform needs no display.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "rtf_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The fuzzer's own buffer, not a copy: a read past its end is caught.
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QTextDocument first;
    (void)qx::ui::ReadRtf(input, first);

    const QByteArray rtf = qx::ui::WriteRtf(first);
    for (const char c : rtf)
        if (static_cast<unsigned char>(c) >= 0x80) failWith("written RTF is not 7-bit", rtf);

    QTextDocument second;
    const qx::ui::RtfReadResult result = qx::ui::ReadRtf(rtf, second);
    if (!result) failWith("written RTF does not read", result.error.toUtf8() + "\n" + rtf);
    if (second.toPlainText() != first.toPlainText())
        failWith("plain text changed", first.toPlainText().toUtf8() + "\n---\n" +
                                           second.toPlainText().toUtf8() + "\n---\n" + rtf);
    if (qx::ui::WriteRtf(second) != rtf)
        failWith("written again differently", rtf + "\n---\n" + qx::ui::WriteRtf(second));
    return 0;
}
