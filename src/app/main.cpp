/*
 * Starts the application: parses the command line, creates the user folders and the log, builds
 * the main window with the chosen port and test-camera option, and runs the event loop. A template
 * named as the first positional argument is opened once the window is shown. With --screenshot, a
 * grab of the window is saved as soon as the event loop runs and the program then quits.
 */
#include "app/TfrmMain.h"

#include "i18n/StringTable.h"
#include "paths/AppPaths.h"
#include "log/KvellisError.h"
#include "log/Log4me.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt's settings and standard locations are derived from these names.
    QApplication::setOrganizationName(QStringLiteral("Kvellis"));
    QApplication::setApplicationName(QStringLiteral("Kvellis"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Kvellis: design NFC e-paper name badges and send them to the badge."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Serial port to choose at start: a port name or a device path."),
                                  QStringLiteral("PORT"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Save a picture of the window once it is painted, then quit."),
                                        QStringLiteral("PNG"));
    const QCommandLineOption testCamera(QStringLiteral("test-camera"),
                                        QStringLiteral("Offer a generated test camera beside the real ones."));
    parser.addOptions({port, screenshot, testCamera});
    parser.addPositionalArgument(QStringLiteral("TEMPLATE.wt"), QStringLiteral("A template to open at start."));
    // process() ends the program itself for --help and for unknown options.
    parser.process(app);

    const AppPaths paths = AppPaths::forRunningProgram();
    paths.makeUserFolders(); // installed: downloads and the log need the user's folders
    Log4me log({paths.logBaseDir(), {}, paths.logConfigFile()});
    Log4meSession logSession(log); // the start line now, the stop line however main() ends
    StringTable strings;

    MainWindowOptions options;
    options.port = parser.value(port);
    options.testCamera = parser.isSet(testCamera);
    TfrmMain window(strings, options);
    // log is declared before window, so it outlives the window that keeps its pointer.
    window.session().setLog(&log);
    window.show();
    // Only the first positional argument is used; any others are ignored.
    if (!parser.positionalArguments().isEmpty()) {
        const QString path = parser.positionalArguments().constFirst();
        window.openTemplateChecked(path);
    }
    if (parser.isSet(screenshot)) {
        // After the first paint: the event loop has run the pending layout and paint events.
        QTimer::singleShot(0, &window, [&window, path = parser.value(screenshot)] {
            window.refreshPreview();
            window.grab().save(path);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
