#include "FuzzTargets.h"

#include "designer/DesignLayer.h"
#include "designer/DesignRecords.h"
#include "designer/TemplateFile.h"
#include "i18n/LanguageFile.h"
#include "link/BaseLink.h"
#include "link/FrameCodec.h"
#include "link/LinkTransport.h"
#include "lists/ListReader.h"
#include "log/DebugOutput.h"
#include "log/KvellisError.h"
#include "ota/OtaInfo.h"
#include "transfer/ProductCatalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace fuzz {
namespace {

QByteArray bytesOf(const std::uint8_t* data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

/// A broken promise of a reader (not a refusal): stops the run so it is kept.
[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "fuzz: broken promise: %s\n", what);
    std::abort();
}

/// The link's byte pipe in memory: the current thread is its event thread,
/// writes are counted and dropped.
class MemoryTransport : public LinkTransport {
public:
    bool isActive() const override { return true; }
    void setActive(bool) override {}
    void setBaudRate(int) override {}
    quint64 write(const ByteArray& bytes) override
    {
        written += bytes.size();
        return ++writes;
    }
    QThread* eventThread() const override { return QThread::currentThread(); }
    void receive(const ByteArray& bytes)
    {
        emit afterReceive(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
                          writes);
    }
    void lose() { emit portLost(QStringLiteral("gone")); }
    std::size_t written = 0;
    quint64 writes = 0;
};

const NamedTarget kTargets[] = {
    {"template_file", templateFile}, {"language_file", languageFile}, {"catalog", catalog},
    {"link_frames", linkFrames},     {"update_reply", updateReply},   {"template_records", templateRecords},
    {"list_csv", listCsv},           {"list_xlsx", listXlsx},         {"list_ods", listOds},
};

} // namespace

std::span<const NamedTarget> targets()
{
    return kTargets;
}

void initialize(int* argc, char*** argv)
{
    if (QCoreApplication::instance())
        return;
    static int fallbackArgc = 1;
    static char name[] = "kvellis-fuzz";
    static char* fallbackArgv[] = {name, nullptr};
    static QCoreApplication app(argc ? *argc : fallbackArgc, argv ? *argv : fallbackArgv);
    // Millions of runs: the link's traces would only slow them down.
    setDebugOutputSink([](const QString&) {});
}

/// IEEE CRC-32, as the template file's trailer holds it.
static std::uint32_t crc32Of(const QByteArray& bytes)
{
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        c ^= static_cast<std::uint8_t>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

static void putLe32(QByteArray& b, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>(v >> (8 * i));
}

static void readTemplate(const QByteArray& bytes)
{
    try {
        const TemplateContents contents = TemplateFile::fromBytes(bytes);
        // What was read is written back and read again to the same layers.
        const QByteArray again = TemplateFile::toBytes(contents);
        const TemplateContents reread = TemplateFile::fromBytes(again);
        if (reread.layers.size() != contents.layers.size() || TemplateFile::toBytes(reread) != again)
            broken("a template read back differs from the one written");
    } catch (const KvellisError&) {
    }
}

void templateFile(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    readTemplate(bytes);
    // The same bytes with the body length and the checksum made to fit, so that
    // mutations reach the layers instead of stopping at the checksum.
    constexpr qsizetype kHeader = 16;
    if (bytes.size() >= kHeader + 4) {
        QByteArray sealed = bytes;
        const qsizetype bodyEnd = sealed.size() - 4;
        putLe32(sealed, 12, static_cast<std::uint32_t>(bodyEnd - kHeader));
        putLe32(sealed, bodyEnd, crc32Of(sealed.left(bodyEnd)));
        if (sealed != bytes)
            readTemplate(sealed);
    }
}

void languageFile(const std::uint8_t* data, std::size_t size)
{
    QString error;
    const auto file = LanguageFile::parse(bytesOf(data, size), &error);
    if (!file) {
        if (error.isEmpty())
            broken("a language file was refused without a reason");
        return;
    }
    for (const LanguageSection& section : file->languages())
        (void)section.value(u"wrongMsg1");
    (void)file->language(2052);
}

void catalog(const std::uint8_t* data, std::size_t size)
{
    // The catalog is read from a file; one per process, rewritten for every input.
    static const QString path = QDir::temp().filePath(
        QStringLiteral("kvellis-fuzz-catalog-%1.xml").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return;
        file.write(bytesOf(data, size));
    }
    try {
        const ProductCatalog products(path);
        for (const ProductItem& item : products.items()) {
            (void)item.width();
            (void)item.height();
            (void)item.unusableReason();
        }
        (void)products.languageId();
    } catch (const KvellisError&) {
    }
}

void linkFrames(const std::uint8_t* data, std::size_t size)
{
    // The frame reader must find the same frames whatever pieces the bytes come in.
    FrameReader whole;
    FrameReader byByte;
    std::vector<LinkFrame> fromWhole = whole.feed(data, size);
    std::vector<LinkFrame> fromBytes;
    for (std::size_t i = 0; i < size; ++i)
        for (LinkFrame& f : byByte.feed(data + i, 1))
            fromBytes.push_back(std::move(f));
    if (fromWhole.size() != fromBytes.size())
        broken("the frames found depend on how the bytes were split");
    for (std::size_t i = 0; i < fromWhole.size(); ++i)
        if (fromWhole[i].raw != fromBytes[i].raw)
            broken("a frame differs with how the bytes were split");

    // The dispatcher behind it: the first byte chooses a transfer and its size,
    // then each read takes as many bytes as its first byte's low nibble says.
    if (size < 2)
        return;
    MemoryTransport transport;
    BaseLink link(transport);
    link.setPauseFunction([](int) {});
    link.setTimeouts(3600000, 3600000);
    const std::uint8_t mode = data[0];
    const ByteArray buffer(static_cast<std::size_t>(data[1]) * 40, 0x5A);
    switch (mode & 3) {
    case 1:
        link.startImageTransfer(buffer, mode >> 4);
        break;
    case 2:
        link.startFirmwareTransfer(Device::Base, buffer, 0x0102);
        break;
    case 3:
        link.startFirmwareTransfer(Device::Badge, buffer, 0x0102);
        break;
    default:
        break;
    }
    std::size_t at = 2;
    while (at < size) {
        const std::size_t piece = std::min<std::size_t>((data[at] & 0x0F) + 1, size - at);
        transport.receive(ByteArray(data + at, data + at + piece));
        at += piece;
        // More chunks than the buffer has would be a chunk sent twice or out of nowhere.
        if (link.chunkNumber() > buffer.size() / BaseLink::kChunkSize + 1)
            broken("the chunk number ran past the end of the buffer");
    }
    if (mode & 4)
        transport.lose();
    if ((mode & 4) && link.transferActive())
        broken("a lost port left the transfer under way");
}

void updateReply(const std::uint8_t* data, std::size_t size)
{
    try {
        const OtaInfo info = OtaInfo::parse(QString::fromUtf8(bytesOf(data, size)));
        (void)versionToWord(info.version);
        (void)info.description(1033);
        (void)info.description(2052);
    } catch (const KvellisError&) {
    }
}

void templateRecords(const std::uint8_t* data, std::size_t size)
{
    const ByteArray bytes(data, data + size);
    // Any length: only exactly the record's size is taken.
    if (const auto record = TemplateRecord::fromBytes(bytes)) {
        (void)record->typeName();
        if (record->toBytes() != bytes)
            broken("a template record does not survive a read and write");
    }
    if (const auto record = BarcodeRecord::fromBytes(bytes)) {
        (void)record->data();
        (void)record->height();
        if (record->toBytes() != bytes)
            broken("a barcode record does not survive a read and write");
    }
    // And the records as the layers of a template carry them.
    ByteArray sized = bytes;
    sized.resize(TemplateRecord::kSize);
    if (const auto record = TemplateRecord::fromBytes(sized))
        (void)record->typeName();
    sized.resize(BarcodeRecord::kSize);
    if (const auto record = BarcodeRecord::fromBytes(sized))
        (void)record->data();
    for (const LayerKind kind : {LayerKind::Image, LayerKind::Text}) {
        DesignLayer layer(kind);
        layer.userData = bytes;
        (void)layerRole(layer, size > 0 ? data[0] % 3 : 0);
    }
}


namespace {

/// A list read whole, or refused with a message; what is read keeps the
/// table's promises.
void readList(const QByteArray& bytes, const QString& name, const QString& sheet = {})
{
    try {
        const DataTable table = ListReader::parse(bytes, name, {sheet, {}});
        int previous = 0;
        for (const DataRow& row : table.rows) {
            if (row.line <= previous)
                broken("rows out of order or a row on the header's line");
            previous = row.line;
        }
        for (const QString& column : table.columns) {
            if (!column.isEmpty() && table.columns.count(column) > 1)
                broken("a column named twice");
        }
    } catch (const KvellisError& e) {
        if (e.message().isEmpty())
            broken("a list refused without a reason");
    }
}

/// The parts as a ZIP, stored without compression so mutations reach the XML.
QByteArray storedZip(const std::vector<std::pair<QString, QByteArray>>& parts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        broken("a ZIP in memory cannot be made");
    for (const auto& [name, content] : parts) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, 0, 0))
            broken("a ZIP part cannot be added");
        file.write(content);
        file.close();
    }
    zip.close();
    return bytes;
}

} // namespace

void listCsv(const std::uint8_t* data, std::size_t size)
{
    readList(bytesOf(data, size), QStringLiteral("list.csv"));
}

void listXlsx(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    if (bytes.startsWith("PK")) {
        readList(bytes, QStringLiteral("list.xlsx"));
        return;
    }
    // Otherwise the bytes are the parts a workbook's cells come from, the
    // sheet, its shared texts and its styles, split at two zero bytes.
    QList<QByteArray> pieces = bytes.split('\0');
    pieces.removeAll(QByteArray());
    const QByteArray sheet = pieces.value(0);
    const QByteArray strings = pieces.value(1, "<sst><si><t>Name</t></si><si><r><t>A</t></r><r><t>nn</t></r></si></sst>");
    const QByteArray styles = pieces.value(2, "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"00000\"/></numFmts>"
                                              "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>");
    const QByteArray workbook = "<workbook xmlns:r=\"r\"><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels = "<Relationships><Relationship Id=\"rId1\" Type=\"x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                            "<Relationship Id=\"rId2\" Type=\"x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                            "<Relationship Id=\"rId3\" Type=\"x/styles\" Target=\"/xl/styles.xml\"/></Relationships>";
    readList(storedZip({{QStringLiteral("[Content_Types].xml"), "<Types/>"},
                        {QStringLiteral("xl/workbook.xml"), workbook},
                        {QStringLiteral("xl/_rels/workbook.xml.rels"), rels},
                        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
                        {QStringLiteral("xl/sharedStrings.xml"), strings},
                        {QStringLiteral("xl/styles.xml"), styles}}),
             QStringLiteral("list.xlsx"));
}

void listOds(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    if (bytes.startsWith("PK")) {
        readList(bytes, QStringLiteral("list.ods"));
        return;
    }
    // Otherwise the bytes are the document's content, read for its first
    // sheet and for a sheet by name.
    const QByteArray zip = storedZip({{QStringLiteral("mimetype"), "application/vnd.oasis.opendocument.spreadsheet"},
                                      {QStringLiteral("content.xml"), bytes}});
    readList(zip, QStringLiteral("list.ods"));
    readList(zip, QStringLiteral("list.ods"), QStringLiteral("Guests"));
}

} // namespace fuzz
