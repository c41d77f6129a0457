// SPDX-License-Identifier: GPL-3.0-or-later
// "Порты": the COM names of this computer's serial ports, as vilo-cli ports lists them (name,
// device, where the name comes from, the adapter), and the user's own names given and taken
// back. The rules are the core's (comm/PortNames.h); the dialog draws the list and forwards
// the clicks.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace vilo::ui {

class PortsDialog : public QDialog {
    Q_OBJECT
public:
    explicit PortsDialog(QWidget *parent = nullptr);

    // Reads the list again.
    void Refresh();

private:
    void RowSelected();
    void AssignClick();
    void RemoveClick();

    QTableWidget *PortList;
    QComboBox *PortName;
    QComboBox *PortDevice;
    QPushButton *AssignBtn;
    QPushButton *RemoveBtn;
    QLabel *PortMessage;
    QLabel *TableFile;
};

}  // namespace vilo::ui
