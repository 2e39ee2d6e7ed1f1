/*
 * Hands each image the simulated base completes to a BadgePictureSaver held by the hook, and sends
 * the outcome, the saved path or the error text, to report as one line.
 */
#include "basesim/ImageSaver.h"

#include "basesim/BaseSimulator.h"
#include "log/KvellisError.h"
#include "transfer/BadgePictureSaver.h"

#include <QDir>

#include <memory>

void installImageSaver(BaseSimulator& simulator, const QString& directory, const QString& catalogPath,
                       std::function<void(const QString& line)> report)
{
    // The hook runs on the simulator's one thread, so the saver needs no lock.
    auto saver = std::make_shared<BadgePictureSaver>(directory, catalogPath);
    simulator.setImageHook([saver, report = std::move(report)](int typeCode, const ByteArray& data) {
        QString line;
        try {
            line = QStringLiteral("Saved picture %1").arg(QDir::toNativeSeparators(saver->save(typeCode, data)));
        } catch (const KvellisError& e) {
            // A save failure becomes a report line instead of an exception, so it never leaves the
            // hook on the simulator's thread.
            line = QStringLiteral("Cannot save picture: %1").arg(e.message());
        }
        if (report)
            report(line);
    });
}
