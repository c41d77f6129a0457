// Vilo: the window of the configuration and monitoring program.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include "project/Shared.h"
#include "ui/Answerer.h"
#include "ui/MainForm.h"
#include "ui/StartWindow.h"
#include "ui/Widgets.h"

namespace {

// How long the start window stays before the main window shows.
constexpr int kStartWindowMs = 4000;

}  // namespace

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    vilo::ui::DialogAnswerer answerer;
    vilo::ui::TMainWindow window(vilo::ui::ToQ(vilo::ProgramDirFromExecutable()), answerer);
    switch (window.FormShow()) {
    case vilo::Startup::MapMissing: return 1;
    case vilo::Startup::ProjectStopped: window.show(); break;
    case vilo::Startup::Ready: {
        // The event loop runs while the start window shows.
        auto *start = new vilo::ui::TStartW(QGuiApplication::primaryScreen()->size().width(), answerer);
        start->move(QGuiApplication::primaryScreen()->geometry().center() - start->rect().center());
        start->show();
        QTimer::singleShot(kStartWindowMs, &window, [start, &window] {
            start->CloseAndAdvise();
            window.show();
        });
        break;
    }
    }
    return application.exec();
}
