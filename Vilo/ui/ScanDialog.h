// SPDX-License-Identifier: GPL-3.0-or-later
// "Обзор линии": every transmitter on a range of ports and addresses at the rates ticked,
// found by the core's scan and shown in a table as it finds them, with progress and stop. The
// row the user picks becomes the device the page "Связь" works with.
#pragma once

#include <QDialog>
#include <mutex>
#include <optional>
#include <vector>

#include "comm/DeviceSearch.h"
#include "comm/LineScan.h"
#include "project/Program.h"

class QComboBox;
class QLabel;
class QCheckBox;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vilo::ui {

class ScanDialog : public QDialog, public ScanView {
    Q_OBJECT
public:
    // The range starts as the page "Связь" shows its search: ports, addresses and rate.
    ScanDialog(Program &program, const SearchRange &start, QWidget *parent = nullptr);
    // A scan still running is stopped and waited for.
    ~ScanDialog() override;

    // ScanView, from the scan's runner: carried over to the GUI thread through a queue of the
    // dialog's own, guarded by a standard mutex, so that the hand-over is synchronisation the
    // program does itself (and ThreadSanitizer sees).
    void ShowScanProgress(int percent, const std::string &port, int address, int baudRate) override;
    void AddFoundTransmitter(const FoundTransmitter &found) override;

    bool Scanning() const { return scanning_; }
    const std::vector<FoundTransmitter> &Found() const { return found_; }

    // The controls, by their names: ScanPortMin, ScanPortMax, ScanAddrMin, ScanAddrMax,
    // ScanBaud300 .. ScanBaud115200, ScanTimeout, ScanStartBtn, ScanProgress, ScanWhere,
    // ScanTable, ScanPickBtn.
    void StartStopClick();
    void PickClick();
    // Closing stops a running scan and waits for it.
    void reject() override;

protected:
    void customEvent(QEvent *) override;  // draws what the scan has handed over

private:
    // What the scan has handed over and the GUI thread has not drawn yet.
    struct Progress {
        int percent;
        std::string port;
        int address, baudRate;
    };
    struct Pending {
        std::vector<FoundTransmitter> found;
        std::optional<Progress> progress;  // only the latest is drawn
        std::optional<ScanResult> ended;
    };
    // Changes the pending state under its lock and asks the GUI thread to draw it.
    template <typename Change>
    void HandOver(Change change);
    void DrawPending();

    ScanRange RangeShown() const;
    void ScanEnded(const ScanResult &result);
    void ShowRunning(bool running);
    // Stops a running scan and waits for it with the event loop turning.
    void StopAndWait();

    Program &program_;
    QComboBox *portMin_, *portMax_;
    QSpinBox *addrMin_, *addrMax_, *timeout_;
    std::vector<QCheckBox *> bauds_;  // one a rate, in list order
    QPushButton *startStop_, *pick_;
    QProgressBar *progress_;
    QLabel *where_;
    QTableWidget *table_;
    std::vector<FoundTransmitter> found_;
    bool scanning_ = false;

    std::mutex pendingMutex_;  // never held while a widget is drawn
    Pending pending_;
    bool drawPosted_ = false;
};

}  // namespace vilo::ui
