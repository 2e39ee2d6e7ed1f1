/*
 * Checks UpdateServiceSettings::load. With an empty path it gives defaults: an https base address
 * that passes checkBaseAddress and 10 s time-outs. With an ini file, the [UpdateService] keys
 * replace the base address and the CA file.
 */
#include "ota/UpdateServiceSettings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(OtaServiceSettings, DefaultsAreAnHttpsOriginAndTheSettingsFileOverridesThem)
{
    const UpdateServiceSettings defaults = UpdateServiceSettings::load(QString());
    EXPECT_EQ(defaults.baseAddress.scheme(), "https");
    EXPECT_NO_THROW(defaults.checkBaseAddress());
    EXPECT_EQ(defaults.connectTimeoutMs, 10000);
    EXPECT_EQ(defaults.responseTimeoutMs, 10000);

    QTemporaryDir dir;
    QFile ini(dir.filePath("update.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[UpdateService]\nBaseAddress=https://updates.example.org:8443\nCaFile=certs/company.pem\n");
    ini.close();
    const UpdateServiceSettings s = UpdateServiceSettings::load(ini.fileName());
    EXPECT_EQ(s.baseAddress, QUrl("https://updates.example.org:8443"));
    // The relative CaFile is resolved against the ini file's folder, not the working directory.
    EXPECT_EQ(s.caFile, dir.filePath("certs/company.pem"));
}
