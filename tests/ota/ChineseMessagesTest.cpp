/*
 * Drives three kinds of failure through the code that turns each into text: a port that cannot be
 * opened, a firmware download that goes wrong, and a firmware file that cannot be sent. The
 * Chinese translations from the shipped language file are applied first. Each case's function
 * returns the text shown, or a fixed marker when nothing failed. The test checks that this text
 * holds every expected Chinese part and not the given English phrase, so a message left
 * untranslated is caught.
 */
#include "LinkTestRig.h"
#include "OtaTestSupport.h"

#include "i18n/LanguageFile.h"
#include "i18n/StringTable.h"
#include "i18n/UserMessage.h"
#include "link/SerialPort.h"
#include "ota/FirmwareDownloader.h"
#include "ota/FirmwareTransfer.h"
#include "ota/FirmwareUpdate.h"
#include "ota/UpdateCheckClient.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

/// The failures of the port, the firmware download and the firmware file, met
/// through the code that shows them, with the shipped Chinese translations.
class ChineseMessages : public OtaServiceTest {
public: // reached by the cases' functions
    using OtaServiceTest::server;
    using OtaServiceTest::settings;

    void SetUp() override
    {
        OtaServiceTest::SetUp();
        QString error;
        const auto file = LanguageFile::load(QStringLiteral(KVELLIS_SOURCE_DIR "/resources/language.dat"), &error);
        ASSERT_TRUE(file) << error.toStdString();
        // The language file comes from the source tree; its section 2052 supplies the translations
        // applied to strings, which every case reads.
        const LanguageSection* chinese = file->language(2052);
        ASSERT_NE(chinese, nullptr);
        strings.applyTranslations(chinese->values);
        firmwareDir = root.filePath("Firmware");
    }

    /// What opening the port shows the user.
    QString openPort(const QString& name)
    {
        SerialPort port;
        port.setPortName(name);
        try {
            port.setActive(true);
        } catch (const KvellisError& e) {
            // The message shown to the user is built from the error and the translated strings.
            return userMessage(e, strings);
        }
        return QStringLiteral("(opened)");
    }

    /// What the download window shows for a download of the file announced so.
    QString download(const FirmwareFile& announced)
    {
        FirmwareDownloader downloader(settings, firmwareDir);
        downloader.setStrings(&strings);
        downloader.setFile(announced);
        try {
            downloadFirmwareAndWait(downloader);
        } catch (const KvellisError& e) {
            return e.message(); // the text the downloader signalled
        }
        return QStringLiteral("(downloaded)");
    }

    /// What the firmware update shows when its transfer is handed that file.
    QString transferWith(const QString& firmwarePath)
    {
        LinkTestRig rig;
        FirmwareTransfer transfer(*rig.link);
        QStringList shown;
        QObject::connect(&transfer, &FirmwareTransfer::finished, &transfer,
                         [&](const FirmwareUpdateResult& r) { shown << r.message(strings); });
        transfer.start(Device::Badge, firmwarePath, 0x0300);
        // If finished has not been emitted by the time start returns, the marker "(accepted)" is
        // returned instead.
        return shown.value(0, QStringLiteral("(accepted)"));
    }

    QTemporaryDir root;
    QString firmwareDir;
    StringTable strings;
};

struct ChineseCase {
    const char* name;
    std::function<QString(ChineseMessages&)> shown;
    QStringList chinese; ///< parts the Chinese text holds
    QString english;     ///< a part of the English text it must not hold
};

TEST_F(ChineseMessages, PortDownloadAndFirmwareFileFailuresSpeakChinese)
{
    const ChineseCase cases[] = {
        {"missing port",
         [](ChineseMessages& t) { return t.openPort(QStringLiteral("/dev/kvellis-no-such-port")); },
         {QStringLiteral("设备“/dev/kvellis-no-such-port”打开错误！！！\r\n串口“/dev/kvellis-no-such-port”不存在。"),
          QStringLiteral("\r\n尝试的端口：“/dev/kvellis-no-such-port”。请在“串口配置”框中选择底座的端口。")},
         QStringLiteral("does not exist")},
        {"port is a folder",
         [](ChineseMessages& t) { return t.openPort(t.root.path()); },
         {QStringLiteral("“<root>”是文件夹，不是串口。")},
         QStringLiteral("is a folder")},
        {"download with a wrong MD5",
         [](ChineseMessages& t) {
             const QByteArray body = firmwareBytes(3000, 3);
             // The body's size matches what is announced, but the announced MD5 belongs to other
             // bytes, so the check fails; the expected text regenerates the same deterministic
             // bytes to get the real MD5.
             return t.download({serveFirmware(*t.server, "/fw/md5.bin", body), qint32(body.size()), md5Of("other")});
         },
         {QStringLiteral("下载的固件已损坏：其MD5为 %1，但公布的是 %2。请重试。")
              .arg(md5Of(firmwareBytes(3000, 3)), md5Of("other"))},
         QStringLiteral("damaged")},
        {"download shorter than announced",
         [](ChineseMessages& t) {
             const QByteArray body = firmwareBytes(3000, 4);
             // Announcing 10 bytes more than the 3000 served gives the 3000 and 3010 in the
             // expected text.
             return t.download({serveFirmware(*t.server, "/fw/size.bin", body), qint32(body.size() + 10), md5Of(body)});
         },
         {QStringLiteral("下载的固件有 3000 字节，但公布的是 3010 字节。请重试。")},
         QStringLiteral("were announced")},
        {"download of a missing file",
         [](ChineseMessages& t) { return t.download({t.server->origin() + "/fw/missing.bin", 10, md5Of("x")}); },
         {QStringLiteral("无法下载固件文件"), QStringLiteral("服务器应答 HTTP 404")},
         QStringLiteral("cannot be downloaded")},
        {"empty firmware file",
         [](ChineseMessages& t) { return t.transferWith(writeFile(t.root.filePath("empty.bin"), QByteArray())); },
         {QStringLiteral("为空，未发送任何内容。")},
         QStringLiteral("is empty")},
        {"missing firmware file",
         [](ChineseMessages& t) { return t.transferWith(t.root.filePath("nothing-here.bin")); },
         {QStringLiteral("无法读取固件文件")},
         QStringLiteral("cannot be read")},
    };
    for (const ChineseCase& c : cases) {
        const QString text = c.shown(*this);
        for (const QString& part : c.chinese) {
            // The placeholder <root> stands for the temporary root path, which differs between
            // runs.
            const QString expected = QString(part).replace(QStringLiteral("<root>"), root.path());
            EXPECT_TRUE(text.contains(expected)) << c.name << ": " << text.toStdString();
        }
        // The English phrase must be absent, so a message left untranslated fails.
        EXPECT_FALSE(text.contains(c.english)) << c.name << ": " << text.toStdString();
    }
}

} // namespace
