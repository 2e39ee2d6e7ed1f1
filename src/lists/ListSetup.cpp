/*
 * Stores a list's setup as a map of plain strings and reads it back: the sheet, column mappings,
 * template column and rules, and photo folder. ListSetupJob holds the free steps that turn a setup
 * into a BatchJob. These load the table with the setup's sheet, mappings and photo folder, and
 * load a further template against the product catalog. They also build a DesignChoice whose
 * templates after the first are loaded before the job exists. ListSource binds one design, badge
 * and list path, and caches loaded templates by path so fields() and makeJob() share them.
 */
#include "lists/ListSetup.h"

#include "designer/DesignDocument.h"
#include "i18n/UserMessage.h"
#include "lists/ListCheck.h"
#include "lists/ListReader.h"
#include "log/KvellisError.h"
#include "transfer/ProductCatalog.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

const QString kSheet = QStringLiteral("sheet");
const QString kMappings = QStringLiteral("mappings");
const QString kTemplateColumn = QStringLiteral("templateColumn");
const QString kRules = QStringLiteral("rules");
const QString kPhotos = QStringLiteral("photoFolder");

/// Pairs as "left=right" lines, the form the command line takes too.
QStringList pairs(const QList<std::pair<QString, QString>>& items)
{
    QStringList out;
    // Mappings are written as field=column and rules as value=path. DesignChoice::parseRule reads
    // a rule back by splitting at the first '='.
    for (const auto& [left, right] : items)
        out << left + u'=' + right;
    return out;
}

} // namespace

QVariantMap ListSetup::toVariant() const
{
    QList<std::pair<QString, QString>> maps;
    for (const ColumnMapping& m : mappings)
        maps.append({m.field, m.column});
    QList<std::pair<QString, QString>> chosen;
    for (const DesignChoice::Rule& r : rules)
        chosen.append({r.value, r.path});
    return {{kSheet, sheet}, {kMappings, pairs(maps)}, {kTemplateColumn, templateColumn}, {kRules, pairs(chosen)}, {kPhotos, photoFolder}};
}

ListSetup ListSetup::fromVariant(const QVariantMap& map)
{
    ListSetup setup;
    setup.sheet = map.value(kSheet).toString();
    setup.templateColumn = map.value(kTemplateColumn).toString();
    setup.photoFolder = map.value(kPhotos).toString();
    // Settings are outside input: a line that is not a pair is left out.
    for (const QString& line : map.value(kMappings).toStringList()) {
        // An unreadable line is dropped alone; the rest of the setup still loads.
        try {
            setup.mappings << ColumnMap::parse(line);
        } catch (const KvellisError&) {
        }
    }
    for (const QString& line : map.value(kRules).toStringList()) {
        try {
            setup.rules << DesignChoice::parseRule(line);
        } catch (const KvellisError&) {
        }
    }
    // A template column left with no readable rule is cleared, so the setup falls back to one
    // design for every row.
    if (setup.rules.isEmpty())
        setup.templateColumn.clear();
    return setup;
}

namespace ListSetupJob {

QString firstKey(const QString& firstPath)
{
    // An empty first path would be left out by DesignChoice, making index 0 the first rule's
    // template. The placeholder keeps the first design at index 0.
    return firstPath.isEmpty() ? QStringLiteral("<this design>") : firstPath;
}

ListTemplate loadTemplate(const ProductCatalog& catalog, const QString& path)
{
    DesignDocument doc;
    // While the document opens, type names are resolved through the catalog; an unknown name gives
    // nullopt.
    doc.open(path, [&catalog](const QString& name) -> std::optional<BadgeType> {
        const auto item = catalog.find(name);
        return item ? std::optional<BadgeType>(item->badgeType()) : std::nullopt;
    });
    const auto item = catalog.find(doc.typeName());
    if (!item)
        throw keyedError(u"strListTemplateUnknownType", {QDir::toNativeSeparators(path), doc.typeName()});
    ListTemplate t;
    t.design = std::make_unique<LayeredImage>();
    t.design->replaceLayers(doc.image().layers(), doc.image().currentIndex());
    // The size comes from the template; palette, type code and inks from the catalog.
    t.badge = BatchJob::Badge{BadgeType{item->name, doc.badgeType().width, doc.badgeType().height, item->palette, item->typeVal}, item->inks};
    return t;
}

DataTable loadTable(const QString& listPath, const ListSetup& setup)
{
    ListReader::Options options;
    options.sheet = setup.sheet;
    DataTable table = ListReader::load(listPath, options);
    ColumnMap::apply(table, setup.mappings);
    // The photo folder is checked only when set, and must be an existing folder.
    if (!setup.photoFolder.isEmpty()) {
        if (!QFileInfo(setup.photoFolder).isDir())
            throw keyedError(u"strPhotoFolderMissing", {QDir::toNativeSeparators(setup.photoFolder)});
        table.photoFolder = setup.photoFolder;
    }
    return table;
}

QStringList fieldsOf(const LayeredImage& design)
{
    return listFields(design.layers());
}

std::unique_ptr<BatchJob> makeJob(const LayeredImage& first, const BatchJob::Badge& badge, const QString& firstPath,
                                  const QString& listPath, const ListSetup& setup, const TemplateLoader& load)
{
    DataTable table = loadTable(listPath, setup);
    const DesignChoice choice = setup.templateColumn.isEmpty() ? DesignChoice(firstKey(firstPath))
                                                               : DesignChoice(firstKey(firstPath), setup.templateColumn, setup.rules);
    // Each further template is read before the job is made, so a bad one stops nothing already shown.
    std::vector<BatchJob::FurtherDesign> further;
    const QStringList paths = choice.paths();
    // Index 0 is the first design, passed in as `first`, so loading starts at 1. A template that
    // fails to load throws before any job is made.
    for (qsizetype i = 1; i < paths.size(); ++i) {
        const ListTemplate& t = load(paths[i]);
        // Only the raw design pointer is passed on, so the loader's owner must keep the templates.
        // In ListSource that owner is its template cache.
        further.push_back({t.design.get(), t.badge});
    }
    auto job = std::make_unique<BatchJob>(first, std::move(table), badge.type, badge.inks, BatchRecord::pathFor(listPath, firstPath));
    job->chooseDesigns(choice, further);
    return job;
}

} // namespace ListSetupJob

ListSource::ListSource(const LayeredImage& first, BatchJob::Badge badge, QString firstPath, QString listPath,
                       ListSetupJob::TemplateReader read)
    : m_badge(std::move(badge))
    , m_firstPath(std::move(firstPath))
    , m_listPath(std::move(listPath))
    , m_read(std::move(read))
{
    m_first.replaceLayers(first.layers(), first.currentIndex());
}

ListSource::~ListSource() = default;

QStringList ListSource::sheets() const
{
    return ListReader::sheetNames(m_listPath);
}

DataTable ListSource::table(const QString& sheet) const
{
    ListReader::Options options;
    options.sheet = sheet;
    return ListReader::load(m_listPath, options);
}

const ListTemplate& ListSource::templateAt(const QString& path) const
{
    if (const auto found = m_templates.find(path); found != m_templates.end())
        return found->second;
    // A template that cannot be read is tried again: the person may have mended it.
    return m_templates.emplace(path, m_read(path)).first->second;
}

QStringList ListSource::fields(const ListSetup& setup) const
{
    QStringList out = ListSetupJob::fieldsOf(m_first);
    // Without a template column, only the first design's fields count.
    if (setup.templateColumn.isEmpty())
        return out;
    for (const DesignChoice::Rule& r : setup.rules) {
        // Rules naming the first design's path are skipped, because its fields are already in out.
        if (r.path == firstPath())
            continue;
        try {
            // Fields of further templates are appended after the first design's, in rule order,
            // without repeats.
            for (const QString& f : ListSetupJob::fieldsOf(*templateAt(r.path).design)) {
                if (!out.contains(f))
                    out << f;
            }
        } catch (const KvellisError&) {
            // makeJob says why the template cannot be used.
        }
    }
    return out;
}

std::unique_ptr<BatchJob> ListSource::makeJob(const ListSetup& setup) const
{
    // The loader reads through the same cache, so templates that fields() already loaded are not
    // read again.
    return ListSetupJob::makeJob(m_first, m_badge, m_firstPath, m_listPath, setup,
                                 [this](const QString& path) -> const ListTemplate& { return templateAt(path); });
}
