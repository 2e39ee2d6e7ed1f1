#pragma once

#include "lists/BatchJob.h"
#include "lists/ColumnMap.h"
#include "lists/DesignChoice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class ProductCatalog;

/// How a list is read and worn, as a person sets it up in the Batch window:
/// its sheet, the columns that fill fields of other names, the column whose
/// value picks each row's template, and the folder of photos by key. A value
/// that can be remembered (toVariant) for one template and one list.
struct ListSetup {
    QString sheet;
    QList<ColumnMapping> mappings;
    /// The column whose value picks the template; empty: one design for every row.
    QString templateColumn;
    QList<DesignChoice::Rule> rules;
    QString photoFolder;

    QVariantMap toVariant() const;
    static ListSetup fromVariant(const QVariantMap& map);
    bool operator==(const ListSetup&) const = default;
};

/// A further template made ready for a list: its design and badge.
struct ListTemplate {
    std::unique_ptr<LayeredImage> design;
    BatchJob::Badge badge;
};

namespace ListSetupJob {

/// How the rules name the design given first: its path, or for a design not
/// saved yet a name no file has.
QString firstKey(const QString& firstPath);

/// Reads a template file for the badge type the catalog names (KvellisError otherwise).
ListTemplate loadTemplate(const ProductCatalog& catalog, const QString& path);

/// The list read with the setup's sheet, mappings and photo folder. Throws
/// KvellisError (keyed) as ListReader and ColumnMap do.
DataTable loadTable(const QString& listPath, const ListSetup& setup);

/// The fields and picture columns of a design, in order, without repeats.
QStringList fieldsOf(const LayeredImage& design);

/// Reads a template (KvellisError when it cannot be read).
using TemplateReader = std::function<ListTemplate(const QString& path)>;
/// A template read already, kept by whoever hands it out.
using TemplateLoader = std::function<const ListTemplate&(const QString& path)>;

/// The job of the list with the setup: the first design (at `firstPath`, whose
/// name the record takes) and the templates the rules name, given by `load`.
/// Throws KvellisError (keyed) when a design's field has no column or a
/// template cannot be read.
std::unique_ptr<BatchJob> makeJob(const LayeredImage& first, const BatchJob::Badge& badge, const QString& firstPath,
                                  const QString& listPath, const ListSetup& setup, const TemplateLoader& load);

} // namespace ListSetupJob

/// A list and the design it is sent with, as the Batch window sets it up: the
/// sheets, each sheet's table as read, the fields the designs take, and the
/// job for a setup. Templates are read once each. UI-free.
class ListSource {
public:
    ListSource(const LayeredImage& first, BatchJob::Badge badge, QString firstPath, QString listPath, ListSetupJob::TemplateReader read);
    ~ListSource();

    const QString& listPath() const { return m_listPath; }
    /// The design given first as the rules name it (ListSetupJob::firstKey).
    QString firstPath() const { return ListSetupJob::firstKey(m_firstPath); }
    /// The spreadsheet's sheets (empty for CSV). Throws KvellisError (keyed).
    QStringList sheets() const;
    /// The sheet as read, without mappings. Throws KvellisError (keyed).
    DataTable table(const QString& sheet) const;
    /// The fields and picture columns of the first design and of the
    /// templates the setup's rules name (those that can be read).
    QStringList fields(const ListSetup& setup) const;
    /// Throws KvellisError (keyed) as ListSetupJob::makeJob does.
    std::unique_ptr<BatchJob> makeJob(const ListSetup& setup) const;

private:
    const ListTemplate& templateAt(const QString& path) const;

    LayeredImage m_first;
    BatchJob::Badge m_badge;
    QString m_firstPath;
    QString m_listPath;
    ListSetupJob::TemplateReader m_read;
    mutable std::map<QString, ListTemplate> m_templates; // a node's address stays while others come
};
