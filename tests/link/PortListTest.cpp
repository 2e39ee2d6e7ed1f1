/*
 * Tests PortList, a list model built from a function that returns the current serial ports. Rows
 * show a name and a description. The chosen row follows its port's name across reloads, and
 * polling reloads only when the list really changed. Each test edits a Ports list that the model
 * reads through its source.
 */
#include "FakeTransport.h"

#include "link/PortList.h"

#include <gtest/gtest.h>

namespace {
struct Ports {
    QList<SerialPortEntry> list;
    // The lambda captures this, so each call returns the list as it is now; the Ports object must
    // outlive any model built from it.
    PortList::Source source()
    {
        return [this] { return list; };
    }
};
} // namespace

TEST(PortList, RowsShowNameAndDescription)
{
    // An empty description leaves only the name in the display text, and Qt::UserRole gives the
    // bare name. A nonempty list starts with row 0 chosen and an empty one with -1.
    Ports ports{{{"ttyUSB0", "CP2102 USB to UART"}, {"ttyS0", ""}}};
    PortList model(ports.source());
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0)).toString(), "ttyUSB0 (CP2102 USB to UART)");
    EXPECT_EQ(model.data(model.index(1)).toString(), "ttyS0");
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole).toString(), "ttyUSB0");
    EXPECT_EQ(model.currentIndex(), 0);
    EXPECT_EQ(PortList(Ports{}.source()).currentIndex(), -1);
}

TEST(PortList, ChoiceFollowsThePortNotItsPosition)
{
    Ports ports{{{"ttyACM0", "base"}, {"ttyACM1", "other"}}};
    PortList model(ports.source());
    std::vector<std::pair<int, QString>> changes;
    QObject::connect(&model, &PortList::currentIndexChanged,
                     [&](int index, const QString& name) { changes.push_back({index, name}); });

    model.setCurrentIndex(1);
    model.setCurrentIndex(7);  // outside the list: ignored
    model.setCurrentIndex(-1);
    EXPECT_EQ(model.currentPortName(), "ttyACM1");

    // A port plugged in that is listed first: the choice stays on the same device.
    ports.list.prepend(SerialPortEntry{"ttyACM2", "new"});
    model.reload();
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.currentIndex(), 2);
    EXPECT_EQ(model.currentPortName(), "ttyACM1");

    // Another port goes away: still the same device.
    ports.list.removeFirst();
    model.reload();
    EXPECT_EQ(model.currentPortName(), "ttyACM1");

    // The chosen port goes away: nothing is chosen, even when it comes back.
    ports.list.removeLast();
    model.reload();
    EXPECT_EQ(model.currentIndex(), -1);
    EXPECT_EQ(model.currentPortName(), QString());
    ports.list.append(SerialPortEntry{"ttyACM1", "other"});
    model.reload();
    EXPECT_EQ(model.currentIndex(), -1);

    EXPECT_TRUE(model.setCurrentPortName("ttyACM1"));
    EXPECT_FALSE(model.setCurrentPortName("ttyACM9"));
    // Neither index 7 nor -1 emitted anything, nor did the reload that brought ttyACM1 back, nor
    // the failed ttyACM9 choice. That leaves five signals, one for each real change of the choice
    // or of its row.
    EXPECT_EQ(changes, (std::vector<std::pair<int, QString>>{
                           {1, "ttyACM1"}, {2, "ttyACM1"}, {1, "ttyACM1"}, {-1, ""}, {1, "ttyACM1"}}));
}

TEST(PortList, PollingNoticesPortsComingAndGoing)
{
    Ports ports;
    PortList model(ports.source());
    int changed = 0;
    QObject::connect(&model, &PortList::portsChanged, [&] { ++changed; });
    // With a 5 ms interval each poll compares a fresh list with the shown one, so two changes give
    // two signals however many polls ran.
    model.setPollInterval(5);
    ports.list.append(SerialPortEntry{"ttyUSB0", "base"});
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 1; }));
    ports.list.clear();
    ASSERT_TRUE(waitUntil([&] { return model.rowCount() == 0; }));
    EXPECT_EQ(changed, 2) << "an unchanged list is not reloaded";
}
