#pragma once

#include "lists/ListCheck.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;
class StringTable;

/// The findings of a check of a list: one line per finding, badges with
/// problems first (in badge order), then the badges found good; a summary
/// above, and the report saved as CSV on request.
class ListCheckDialog : public QDialog {
    Q_OBJECT
public:
    ListCheckDialog(ListCheckReport report, const StringTable& strings, QWidget* parent = nullptr);

    QLabel* lblSummary = nullptr;
    QTableWidget* tblFindings = nullptr;
    QPushButton* btnSaveCsv = nullptr;
    QPushButton* btnClose = nullptr;

    const ListCheckReport& report() const { return m_report; }
    /// Writes the report as CSV; on failure shows why and returns false.
    bool saveCsv(const QString& path);

private:
    void chooseCsvFile();

    ListCheckReport m_report;
    const StringTable& m_strings;
};
