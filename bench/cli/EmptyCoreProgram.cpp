// The least a Qt Core command-line program does: make its application object
// and return. kvellis-cli's start-up is measured against this.
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
