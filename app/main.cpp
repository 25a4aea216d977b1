#include "appContext.h"
#include "commandLine.h"
#include "quirn.h"

#include <iostream>

int main(int argc, char** argv) {
    QStringList rawArguments;
    for (int i = 0; i < argc; ++i)
        rawArguments << QString::fromLocal8Bit(argv[i]);
    ApplicationContext::applyBuildSettings();
    const CommandLine::Action asked = parseCommandLine(rawArguments, true).action;
    if (asked == CommandLine::Action::Help || asked == CommandLine::Action::Version) {
        // Answered without a window, so also where no display is available.
        QCoreApplication core(argc, argv);
        std::cout << parseCommandLine(QCoreApplication::arguments(), true).output.toStdString()
                  << std::flush;
        return 0;
    }

    std::cout << "Dependencies loaded" << std::endl;
    // Nothing draws with OpenGL: loading the X11 OpenGL integration only
    // delays the first window. The user's own choice stands.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    ApplicationContext appctxt(argc, argv);
    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    if (commandLine.action == CommandLine::Action::Error) {
        std::cout << commandLine.output.toStdString() << std::endl;
        return 1;
    }
    try {
        Quirn quirn(&appctxt, commandLine.file);
        return quirn.run();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return 1;
    }
}
