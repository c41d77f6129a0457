// SPDX-License-Identifier: GPL-3.0-or-later
// A numeric edit of the configuration page: it holds only what such an edit may hold, typed or
// pasted (digits, one point, a leading sign; anything else is refused with a beep), shows its
// value as "0.#######" while it does not have the focus and its whole text while it has it,
// and reports every key released in it.
#pragma once

#include <QLineEdit>

namespace vilo::ui {

class NumericEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit NumericEdit(const QString &text, QWidget *parent = nullptr);

    // The whole text, as typed or filled in (what the edit shows while it has the focus).
    QString Value() const { return value_; }
    // Fills the edit; without the focus it shows the display form.
    void SetValue(const QString &text);

signals:
    void KeyReleased();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void ShowDisplayForm();

    QString value_;
};

}  // namespace vilo::ui
