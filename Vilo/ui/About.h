// The About window Form1 ("О программе"): the program's title, its version and this project's
// own notice, on pictures drawn by the program itself.
#pragma once

#include <QDialog>

namespace vilo::ui {

class TForm1 : public QDialog {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace vilo::ui
