#include "appContext.h"
#include "quirn.h"

#include <iostream>

int main(int argc, char** argv) {
    std::cout << "Dependencies loaded" << std::endl;
    // Nothing draws with OpenGL: loading the X11 OpenGL integration only
    // delays the first window. The user's own choice stands.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    ApplicationContext appctxt(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString args = arguments.size() > 1 ? arguments.at(1) : QString();
    try {
        Quirn quirn(&appctxt, args);
        return quirn.run();
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        return 1;
    }
}
