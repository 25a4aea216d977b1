#include "appContext.h"
#include "quirn.h"

#include <iostream>

int main(int argc, char** argv) {
    std::cout << "Dependencies loaded" << std::endl;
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
