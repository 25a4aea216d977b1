#include "GraphicsViewHandler.h"
#include "appContext.h"
#include "commandLine.h"
#include "endSignals.h"
#include "firstPaint.h"
#include "headStart.h"
#include "instanceLink.h"
#include "notesExport.h"
#include "openAhead.h"
#include "quirn.h"
#include "toolbox.h"
#include "translations.h"

#include <QDBusConnection>
#include <QDir>
#include <QFontDatabase>
#include <QImageReader>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <iostream>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

// Start-up fills megabytes of fresh heap (widgets, styles, one item per
// page), and a page fault on each 4 KB page costs more than the work done in
// it. The heap grows in one large step instead, backed by large pages where
// the system offers them on request.
static void reserveLargeHeap() {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t reserve = std::size_t(32) << 20;
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    if (mallopt(M_TOP_PAD, int(reserve)) == 0)
        return;
    // Setting the pad also stops malloc from raising its threshold for
    // mapping blocks of their own as large blocks come and go: set to where
    // that would lead, so blocks below 2 MB keep reusing the heap instead of
    // taking fresh pages each time (larger ones, page images and the
    // document engine's own large blocks, are mapped as before).
    mallopt(M_MMAP_THRESHOLD, int(huge));
    // Below the mapping threshold: taken from the heap, which grows now.
    void* probe = std::malloc(64 << 10);
    if (!probe)
        return;
    const auto from = (reinterpret_cast<std::uintptr_t>(probe) + huge - 1) & ~(huge - 1);
    const auto to = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(huge - 1);
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    std::free(probe);
#endif
}

int main(int argc, char** argv) {
    // A standard output nobody reads any more (a closed terminal, a pipe
    // whose reader ended) must not end the program with the user's work:
    // writing to it fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    reserveLargeHeap();
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    ApplicationContext::applyBuildSettings();
    const CommandLine early = parseCommandLine(rawArguments, true);
    const CommandLine::Action asked = early.action;
    if (asked == CommandLine::Action::Help || asked == CommandLine::Action::Version) {
        // Answered without a window, so also where no display is available.
        QCoreApplication core(argc, argv);
        std::cout << parseCommandLine(QCoreApplication::arguments(), true).output.toStdString()
                  << std::flush;
        return 0;
    }
    if (asked == CommandLine::Action::ExportNotes) {
        // Also without a display: no window, no platform plugin.
        QCoreApplication core(argc, argv);
        return notesExport::printNotes(
            parseCommandLine(QCoreApplication::arguments(), true).exportNotes);
    }

    // The document is read, and its first page recorded, while the
    // application object connects to the display and the window is built.
    if (!early.file.isEmpty())
        openAhead::start(existingDocument(early.file), 0);

    // Nothing draws with OpenGL: loading the X11 OpenGL integration only
    // delays the first window. The user's own choice stands.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // The font configuration (thread-safe in fontconfig) is read on another
    // thread while the application object connects to the display: the
    // first text drawn needs it. So are Qt's image format plugins, which
    // the first image read loads and asks in turn, even for a PNG.
    HeadStart fonts([] {
        FcInit();
        QImageReader::supportedImageFormats();
    });
    ApplicationContext appctxt(argc, argv);
    fonts.join();
    // Qt's list of the fonts, which needs the application object, is read
    // while the window is built, and so are the tool box's icons.
    HeadStart fontList([] { QFontDatabase().families(); });
    HeadStart toolIcons([] { ToolBoxWidget::prepareIcons(); });
    // The menu bar asks the session bus whether menus go to the desktop's
    // own bar, and waits for the connection to it: it is made meanwhile.
    // Only to a bus the environment names: finding one otherwise starts a
    // program, which is left to this thread as before.
    const HeadStart sessionBus = qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
                                     ? HeadStart()
                                     : HeadStart([] { QDBusConnection::sessionBus(); });
    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    if (commandLine.action == CommandLine::Action::Error) {
        std::cout << commandLine.output.toStdString() << std::endl;
        return 1;
    }
    // Only the window speaks the user's language: what is printed (above,
    // and the log from here on) stays English.
    translations::install();
    // Files given while another window of this session runs go to that window.
    InstanceLink link;
    if (!commandLine.files.isEmpty()) {
        const InstanceLink::Delivery delivery =
            link.handOver(commandLine.files, QDir::currentPath());
        if (delivery.taken) {
            std::cout << "Handed to the Quirn window already running (process "
                      << delivery.receiverPid
                      << "): " << commandLine.files.join(QStringLiteral(", ")).toStdString()
                      << std::endl;
            return 0;
        }
    }
    std::cout << "Dependencies loaded" << std::endl;
    try {
        Quirn quirn(&appctxt, commandLine.file);
        QObject::connect(&link, &InstanceLink::filesReceived, &quirn, &Quirn::openFromOtherLaunch);
        EndSignals ends;
        QObject::connect(&ends, &EndSignals::received, &quirn, &Quirn::endBySignal);
        // Serving later launches (a lock file, a socket) waits until the
        // window is on screen.
        AfterFirstPaint::run(quirn.layout().graphicsView->viewport(), [&link] { link.listen(); });
        return quirn.run();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return 1;
    }
}
