/*
 * Keeps a list model of serial ports that it reads from a source function and re-reads on a timer.
 * By default the source is the machine's ports and the timer runs at once. The chosen row is
 * stored as an index but carried across reloads by the port's name. Each constructor reads the
 * list once and chooses row 0 when any port exists. reload resets the rows only when the list
 * differs, then emits portsChanged and, if the chosen index moved, currentIndexChanged.
 */
#include "link/PortList.h"

#include <QSerialPortInfo>
#include <QTimer>

#include <algorithm>

QList<SerialPortEntry> PortList::systemPorts()
{
    QList<SerialPortEntry> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.description()});
    std::sort(ports.begin(), ports.end(),
              [](const SerialPortEntry& a, const SerialPortEntry& b) { return a.name < b.name; });
    return ports;
}

QString PortList::entryText(const SerialPortEntry& entry)
{
    if (entry.description.isEmpty())
        return entry.name;
    return QStringLiteral("%1 (%2)").arg(entry.name, entry.description);
}

PortList::PortList(QObject* parent) : PortList(&PortList::systemPorts, parent)
{
    setPollInterval(kDefaultPollMs);
}

PortList::PortList(Source source, QObject* parent) : QAbstractListModel(parent), m_source(std::move(source))
{
    // A null source gives an empty list instead of calling an empty std::function, which would
    // throw.
    m_ports = m_source ? m_source() : QList<SerialPortEntry>{};
    // The first port is chosen at start: with one base plugged in, Send works without a choice.
    m_current = m_ports.isEmpty() ? -1 : 0;
}

PortList::~PortList() = default;

int PortList::rowCount(const QModelIndex& parent) const
{
    // The list is flat: only the root has rows, so a valid parent gets none.
    return parent.isValid() ? 0 : static_cast<int>(m_ports.size());
}

QVariant PortList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_ports.size())
        return {};
    const SerialPortEntry& entry = m_ports.at(index.row());
    if (role == Qt::DisplayRole)
        return entryText(entry);
    if (role == Qt::UserRole)
        return entry.name;
    return {};
}

void PortList::setCurrentIndex(int index)
{
    // Choosing the row already chosen is ignored as well, so currentIndexChanged fires only on a
    // real change.
    if (index < 0 || index >= m_ports.size() || index == m_current)
        return;
    m_current = index;
    emit currentIndexChanged(m_current, currentPortName());
}

QString PortList::currentPortName() const
{
    return m_current >= 0 && m_current < m_ports.size() ? m_ports.at(m_current).name : QString();
}

bool PortList::setCurrentPortName(const QString& name)
{
    for (int i = 0; i < m_ports.size(); ++i) {
        if (m_ports.at(i).name == name) {
            // This returns true even when the name is already chosen; setCurrentIndex then emits
            // nothing.
            setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

void PortList::setPollInterval(int milliseconds)
{
    // A zero or negative interval deletes the timer; a later positive one creates a new timer.
    if (milliseconds <= 0) {
        delete m_poll;
        m_poll = nullptr;
        return;
    }
    if (!m_poll) {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, &PortList::reload);
    }
    m_poll->start(milliseconds);
}

void PortList::reload()
{
    QList<SerialPortEntry> ports = m_source ? m_source() : QList<SerialPortEntry>{};
    // Equal lists (same names and descriptions in the same order) cause no model reset, so views
    // keep their state.
    if (ports == m_ports)
        return;
    // Keep the chosen port by its name: a port plugged in before it must not move
    // the choice to another device.
    const QString chosen = currentPortName();
    beginResetModel();
    m_ports = std::move(ports);
    const auto it = std::find_if(m_ports.cbegin(), m_ports.cend(),
                                 [&chosen](const SerialPortEntry& e) { return !chosen.isEmpty() && e.name == chosen; });
    const int previous = m_current;
    // For example, with "ttyUSB1" chosen at row 1, a new "ttyACM0" sorted first moves it to row 2,
    // so m_current becomes 2 and the signal carries 2 and the same name.
    m_current = it == m_ports.cend() ? -1 : static_cast<int>(it - m_ports.cbegin());
    endResetModel();
    emit portsChanged();
    if (m_current != previous)
        emit currentIndexChanged(m_current, currentPortName());
}
