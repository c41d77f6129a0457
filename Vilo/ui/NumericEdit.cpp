// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/NumericEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QValidator>

#include "project/NumberText.h"

namespace vilo::ui {
namespace {

class NumericValidator : public QValidator {
public:
    using QValidator::QValidator;
    // The cursor position is ignored and the whole candidate text decides. A refused edit leaves
    // the edit's previous text in place, so the text is never in a half-valid state.
    State validate(QString &input, int &) const override {
        if (NumericEditAccepts(input.toStdString())) return Acceptable;
        QApplication::beep();
        return Invalid;
    }
};

}  // namespace

NumericEdit::NumericEdit(const QString &text, QWidget *parent) : QLineEdit(parent) {
    setValidator(new NumericValidator(this));
    // textEdited fires only for the user's own edits and not for setText, so the display form set
    // on focus-out never overwrites the full text kept in value_.
    connect(this, &QLineEdit::textEdited, this, [this](const QString &typed) { value_ = typed; });
    // This runs after the validator is installed, so the first text shown already passes through
    // it.
    SetValue(text);
}

void NumericEdit::SetValue(const QString &text) {
    value_ = text;
    if (hasFocus())
        setText(value_);
    else
        ShowDisplayForm();
}

void NumericEdit::ShowDisplayForm() {
    double value = 0;
    // Text that does not parse as a real number is shown exactly as stored. Text that parses is
    // shown reformatted by FormatEditValue.
    const bool number = ParseReal(value_.toStdString(), value);
    // The validator sees every text set, so the display form must pass it too.
    setText(number ? QString::fromStdString(FormatEditValue(value)) : value_);
}

void NumericEdit::keyReleaseEvent(QKeyEvent *event) {
    QLineEdit::keyReleaseEvent(event);
    emit KeyReleased();
}

void NumericEdit::focusInEvent(QFocusEvent *event) {
    // The full text is put back before the base handler runs, so editing starts on the stored
    // value rather than on the display form.
    setText(value_);
    QLineEdit::focusInEvent(event);
}

void NumericEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // This runs after the base handler, so the widget no longer has the focus here.
    ShowDisplayForm();
}

}  // namespace vilo::ui
