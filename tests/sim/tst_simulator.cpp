// The simulator's sensor descriptions, as its command line and the tests give them.

#include "SensorConfig.h"

#include <QTest>

class SimulatorTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void simulatorSensorDescriptions_data();
    void simulatorSensorDescriptions();
};

void SimulatorTest::simulatorSensorDescriptions_data() {
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("valid");
    QTest::newRow("tcp any port") << "tcp=0" << true;
    QTest::newRow("pty with link and faults")
        << "pty=/tmp/x,baud=9600,pieces=10/20/6,gap=20,extra=4,delay=5,badheader" << true;
    QTest::newRow("settings") << "tcp=10001,id=LINE 1,set=1/2/3,page=10:2,tol=8,rate=20,seed=4"
                              << true;
    QTest::newRow("no transport") << "id=x" << false;
    QTest::newRow("port too large") << "tcp=70000" << false;
    QTest::newRow("unknown key") << "tcp=0,colour=red" << false;
    QTest::newRow("page index out of range") << "tcp=0,page=15:1" << false;
    QTest::newRow("piece of 0 bytes") << "tcp=0,pieces=10/0" << false;
    QTest::newRow("identification too long") << "tcp=0,id=" + QString(37, u'x') << false;
    QTest::newRow("switch given a value") << "tcp=0,silent=1" << false;
    QTest::newRow("setting without its value") << "tcp=0,baud" << false;
}

void SimulatorTest::simulatorSensorDescriptions() {
    QFETCH(QString, description);
    QFETCH(bool, valid);
    QString error;
    const std::optional<simulator::SensorConfig> config =
        simulator::ParseSensorDescription(description, &error);
    QCOMPARE(config.has_value(), valid);
    QCOMPARE(error.isEmpty(), valid);
}

QTEST_GUILESS_MAIN(SimulatorTest)
#include "tst_simulator.moc"
