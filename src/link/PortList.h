#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>

class QTimer;

/// One serial port present on the machine.
struct SerialPortEntry {
    QString name;
    QString description;
    bool operator==(const SerialPortEntry&) const = default;
};

/// The port picker's list (`nrDeviceBox1`): one row per port, shown as
/// "name (description)"; the row's Qt::UserRole is the port name. The list is
/// reloaded by a short poll, and the chosen port is kept by its name across
/// reloads; when it is gone, nothing is chosen.
class PortList : public QAbstractListModel {
    Q_OBJECT
public:
    using Source = std::function<QList<SerialPortEntry>()>;
    static constexpr int kDefaultPollMs = 1000;

    /// The ports of the machine (QSerialPortInfo), sorted by name.
    static QList<SerialPortEntry> systemPorts();
    /// "name (description)", or the name alone when there is no description.
    static QString entryText(const SerialPortEntry& entry);

    /// Lists the machine's ports and polls every kDefaultPollMs.
    explicit PortList(QObject* parent = nullptr);
    /// Lists the ports source gives; polls only after setPollInterval.
    explicit PortList(Source source, QObject* parent = nullptr);
    ~PortList() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<SerialPortEntry>& ports() const { return m_ports; }
    /// The chosen row (`DeviceIndex`), -1 when none.
    int currentIndex() const { return m_current; }
    /// Chooses a row; an index outside the list is ignored.
    void setCurrentIndex(int index);
    /// The chosen port's name, empty when none.
    QString currentPortName() const;
    /// Chooses the port of that name; false (choice unchanged) when it is not listed.
    bool setCurrentPortName(const QString& name);

    /// Poll interval in milliseconds; 0 stops polling.
    void setPollInterval(int milliseconds);
    /// Reads the ports again; rows change only when the list changed.
    void reload();

signals:
    /// The list of ports changed.
    void portsChanged();
    /// The chosen row changed; name is the chosen port, empty when none.
    void currentIndexChanged(int index, const QString& name);

private:
    Source m_source;
    QList<SerialPortEntry> m_ports;
    int m_current = -1;
    QTimer* m_poll = nullptr;
};
