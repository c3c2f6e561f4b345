// The about box: the product, its version, and where to reach its makers.
#pragma once

#include <QDialog>

namespace qx::app {

class TFrmAbout : public QDialog {
    Q_OBJECT

public:
    static constexpr char kMail[] = "mailto:tackvelle@example.org";
    static constexpr char kWeb[] = "https://tackvelle.example.org/";

    explicit TFrmAbout(QWidget* parent = nullptr);
};

}  // namespace qx::app
