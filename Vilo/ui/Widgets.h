// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for building the window: every control gets its name on the form as its
// objectName, and accessible names and descriptions from its caption and hint, so that screen
// readers and desktop automation find it.
#pragma once

#include <QString>
#include <QWidget>

namespace vilo::ui {

// Names a control; the accessible name is the caption (or the name when it has none), the
// hint becomes its tool tip and accessible description.
template <typename W>
W *Named(W *widget, const QString &objectName, const QString &caption = {}, const QString &hint = {}) {
    widget->setObjectName(objectName);
    widget->setAccessibleName(caption.isEmpty() ? objectName : caption);
    if (!hint.isEmpty()) {
        widget->setToolTip(hint);
        widget->setAccessibleDescription(hint);
    }
    return widget;
}

inline QString ToQ(const std::string &text) { return QString::fromStdString(text); }
inline std::string ToStd(const QString &text) { return text.toStdString(); }

}  // namespace vilo::ui
