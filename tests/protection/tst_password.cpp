// Password protection: the password file, the Password menu and the two password panels.

#include "AssistiveTechnology.h"
#include "TestStation.h"
#include "model/StationSettings.h"
#include "protection/PasswordDigest.h"
#include "protection/PasswordFile.h"
#include "protection/PasswordProtection.h"
#include "ui/controls/CheckBox.h"
#include "ui/controls/PasswordField.h"
#include "ui/panels/MainPanel.h"
#include "ui/panels/PasswordPanels.h"
#include "ui/toolkit/Toolkit.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

using protection::PasswordFileContent;
using station::ProtectionState;

namespace {

const QString DefaultPassword = QString::fromLatin1(model::StationSettings::BuiltInDefaultPassword);

// The menus the password governs, as one line, so a failure shows the whole picture.
QString menuState(TestStation& station) {
    const ui::MainMenuBar& menu = station.panels().menuBar();
    const auto mark = [](bool dimmed) {
        return dimmed ? "dimmed" : "on";
    };
    return QStringLiteral("file %1, configure %2, password %3, lock %4, unlock %5, change %6")
        .arg(mark(ui::isDimmed(menu.file)), mark(ui::isDimmed(menu.configure)),
             mark(ui::isDimmed(menu.password)), mark(ui::isDimmed(menu.passwordLock)),
             mark(ui::isDimmed(menu.passwordUnlock)), mark(ui::isDimmed(menu.passwordChange)));
}
const QString Unprotected =
    QStringLiteral("file on, configure on, password on, lock dimmed, unlock dimmed, change on");
const QString ProtectedLocked =
    QStringLiteral("file dimmed, configure dimmed, password on, lock on, unlock on, change on");
const QString ProtectedOpen =
    QStringLiteral("file on, configure on, password on, lock on, unlock on, change on");

// The operator types into a field (replacing what it held), optionally pressing Enter.
void type(ui::PasswordField* field, const QString& text, bool pressEnter = false) {
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    if (pressEnter)
        QTest::keyClick(field, Qt::Key_Return);
}

QString dependentControls(ui::ChangePasswordPanel* panel) {
    QStringList states;
    for (QWidget* control : QList<QWidget*>{panel->newPassword, panel->confirmPassword,
                                            panel->enableProtection, panel->save})
        states << (ui::isDimmed(control) ? "dimmed" : "on");
    return states.join(' ');
}

QString passwordFile(const QString& directory) {
    return QDir(directory).filePath(QString::fromLatin1(protection::PasswordFileName));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A valid file with a fast digest, from a fixed generator.
QByteArray validFile(ProtectionState state = ProtectionState::On) {
    QRandomGenerator filler(4711);
    const PasswordFileContent content{
        protection::digestPassword("Secret", QByteArray(protection::SaltBytes, 'S'),
                                   protection::MinDigestIterations),
        state};
    return protection::encodePasswordFile(content, filler);
}

QByteArrayList linesOf(const QByteArray& file) {
    QByteArrayList lines = file.split('\n');
    lines.removeLast(); // behind the final line end
    return lines;
}

QByteArray joinLines(const QByteArrayList& lines) {
    return lines.join('\n') + '\n';
}

constexpr int RecordLine = protection::FirstFillerLines;
constexpr int StateLine = RecordLine + 1 + protection::SecondFillerLines;

// Opens the change panel and fills it as an operator would: the current password with Enter,
// then the new one twice.
ui::ChangePasswordPanel* fillChangePanel(TestStation& station, const QString& current,
                                         const QString& newPassword, const QString& confirmation) {
    ui::ChangePasswordPanel* panel = station.panels().changePasswordPanel();
    station.panels().menuBar().passwordChange->trigger();
    type(panel->oldPassword, current, true);
    type(panel->newPassword, newPassword);
    type(panel->confirmPassword, confirmation);
    return panel;
}

// Fills the change panel, switches protection on or off and saves.
void changePassword(TestStation& station, const QString& current, const QString& newPassword,
                    const QString& confirmation, bool protectionOn) {
    ui::ChangePasswordPanel* panel = fillChangePanel(station, current, newPassword, confirmation);
    QVERIFY(panel->isVisible());
    QCOMPARE(dependentControls(panel), "on on on on");
    if (panel->enableProtection->isChecked() != protectionOn)
        panel->enableProtection->click();
    panel->save->click();
}

// The station starts in the directory of another, as after a restart.
std::unique_ptr<TestStation> restart(TestStation& before) {
    auto after = std::make_unique<TestStation>();
    if (!after->startIn(before.model.programDirectory()))
        return nullptr;
    return after;
}

} // namespace

class PasswordTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // The password file on its own.
    void digestIsPbkdf2HmacSha256();
    void passwordMatchesOnlyItsOwnText_data();
    void passwordMatchesOnlyItsOwnText();
    void fileKeepsItsSixParts();
    void fileReadsBackWhatWasWritten_data();
    void fileReadsBackWhatWasWritten();
    void stateLineFollowsTheScrambling_data();
    void stateLineFollowsTheScrambling();
    void badFilesReadAsNoFile_data();
    void badFilesReadAsNoFile();

    // The station.
    void firstStartHasNoProtection();
    void currentPasswordOpensTheChangePanel_data();
    void currentPasswordOpensTheChangePanel();
    void wrongCurrentPasswordClearsAndDims();
    void checkBoxActsAtOnce();
    void protectionChangedThroughAssistiveTechnology();
    void emptyNewPasswordKeepsThePassword();
    void confirmMismatchLeavesTheFileAlone();
    void wrongCurrentPasswordThenSaveDoesNothing();
    void protectionSurvivesARestart();
    void passwordsStopAtTwentyCharacters();
    void unusableFileMeansNoProtection_data();
    void unusableFileMeansNoProtection();
    void failedWriteIsReportedAndChangesNothing();
    void fileNeverHoldsThePassword_data();
    void fileNeverHoldsThePassword();

private:
    std::unique_ptr<TestStation> m_station;
};

void PasswordTest::init() {
    m_station = std::make_unique<TestStation>();
}

void PasswordTest::cleanup() {
    if (m_station)
        QCOMPARE(m_station->popups.pendingAnswers(), 0);
    m_station.reset();
}

void PasswordTest::digestIsPbkdf2HmacSha256() {
    // Published PBKDF2-HMAC-SHA256 vector: "passwd", salt "salt", one iteration.
    const auto digest = protection::digestPassword("passwd", "salt", 1);
    QCOMPARE(digest.digest.toHex(),
             QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"));
}

void PasswordTest::passwordMatchesOnlyItsOwnText_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "Abc-123" << true;
    QTest::newRow("case counts") << "abc-123" << false;
    QTest::newRow("prefix") << "Abc-12" << false;
    QTest::newRow("longer") << "Abc-1234" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank added") << "Abc-123 " << false;
}

void PasswordTest::passwordMatchesOnlyItsOwnText() {
    QFETCH(QString, entry);
    QFETCH(bool, matches);
    const auto stored = protection::newPasswordDigest("Abc-123");
    QCOMPARE(protection::passwordMatches(stored, entry), matches);
    // Every save draws a new salt.
    QVERIFY(protection::newPasswordDigest("Abc-123").salt != stored.salt);
}

void PasswordTest::fileKeepsItsSixParts() {
    const QByteArray file = validFile();
    QVERIFY(file.endsWith('\n'));
    const QByteArrayList lines = linesOf(file);
    QCOMPARE(lines.size(), protection::FirstFillerLines + protection::SecondFillerLines +
                               protection::ThirdFillerLines + 3);
    QVERIFY(lines[RecordLine].startsWith("pbkdf2-sha256$1000$"));
    QCOMPARE(lines[StateLine + 1], lines[RecordLine]);
    QCOMPARE(lines[StateLine], protection::scrambleState("ON"));
    for (int i = 0; i < lines.size(); ++i) {
        if (i == RecordLine || i == StateLine || i == StateLine + 1)
            continue;
        QVERIFY2(lines[i].size() <= protection::MaxFillerLength, lines[i]);
        for (char c : lines[i])
            QVERIFY2(c > ' ' && c <= '~', lines[i]);
    }
}

void PasswordTest::fileReadsBackWhatWasWritten_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("windowsLineEnds");
    QTest::newRow("on") << int(ProtectionState::On) << false;
    QTest::newRow("off") << int(ProtectionState::Off) << false;
    QTest::newRow("on, CR LF") << int(ProtectionState::On) << true;
}

void PasswordTest::fileReadsBackWhatWasWritten() {
    QFETCH(int, state);
    QFETCH(bool, windowsLineEnds);
    const PasswordFileContent written{protection::newPasswordDigest("x"),
                                      static_cast<ProtectionState>(state)};
    for (quint32 seed : {1u, 2u, 3u, 99u}) {
        QRandomGenerator filler(seed);
        QByteArray file = protection::encodePasswordFile(written, filler);
        if (windowsLineEnds)
            file.replace("\n", "\r\n");
        const auto read = protection::decodePasswordFile(file);
        QVERIFY(read);
        QCOMPARE(read->state, written.state);
        QCOMPARE(read->password.salt, written.password.salt);
        QCOMPARE(read->password.iterations, written.password.iterations);
        QCOMPARE(read->password.digest, written.password.digest);
    }
}

void PasswordTest::stateLineFollowsTheScrambling_data() {
    QTest::addColumn<QByteArray>("stateLine");
    QTest::addColumn<int>("state"); // -1: the file is unusable
    QTest::newRow("OFF") << QByteArray("`\\a") << int(ProtectionState::Off);
    QTest::newRow("ON") << QByteArray("`d") << int(ProtectionState::On);
    QTest::newRow("other text counts as on")
        << protection::scrambleState("XY") << int(ProtectionState::On);
    QTest::newRow("off unscrambled is not off") << QByteArray("OFF") << int(ProtectionState::On);
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("too long") << protection::scrambleState("OFFF") << -1;
    QTest::newRow("control character") << protection::scrambleState("O\x01") << -1;
}

void PasswordTest::stateLineFollowsTheScrambling() {
    QFETCH(QByteArray, stateLine);
    QFETCH(int, state);
    QCOMPARE(protection::scrambleState("OFF"), QByteArray("`\\a"));
    QByteArrayList lines = linesOf(validFile());
    lines[StateLine] = stateLine;
    const auto read = protection::decodePasswordFile(joinLines(lines));
    QCOMPARE(read.has_value(), state >= 0);
    if (read)
        QCOMPARE(int(read->state), state);
}

void PasswordTest::badFilesReadAsNoFile_data() {
    QTest::addColumn<QByteArray>("file");
    const QByteArray valid = validFile();
    const QByteArrayList lines = linesOf(valid);
    const auto withLine = [&lines](int index, const QByteArray& line) {
        QByteArrayList changed = lines;
        changed[index] = line;
        return joinLines(changed);
    };
    const QByteArray record = lines[RecordLine];
    const auto withRecord = [&](const QByteArray& changed) {
        QByteArrayList both = lines;
        both[RecordLine] = changed;
        both[StateLine + 1] = changed;
        return joinLines(both);
    };
    const QList<QByteArray> fields = record.split('$');

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one line end") << QByteArray("\n");
    QTest::newRow("last byte cut") << valid.chopped(1);
    QTest::newRow("last line missing") << joinLines(lines.first(lines.size() - 1));
    QTest::newRow("cut in the record") << valid.left(valid.indexOf("pbkdf2") + 20);
    QTest::newRow("cut before the state") << joinLines(lines.first(StateLine));
    QTest::newRow("extra line") << valid + "abc\n";
    QTest::newRow("copies differ") << withLine(StateLine + 1, record.chopped(2) + "AA");
    QTest::newRow("record missing") << withLine(RecordLine, "abc");
    QTest::newRow("another digest")
        << withRecord("sha1$" + fields[1] + '$' + fields[2] + '$' + fields[3]);
    QTest::newRow("no iterations") << withRecord(fields[0] + "$$" + fields[2] + '$' + fields[3]);
    QTest::newRow("too few iterations")
        << withRecord(fields[0] + "$999$" + fields[2] + '$' + fields[3]);
    QTest::newRow("too many iterations")
        << withRecord(fields[0] + "$1000001$" + fields[2] + '$' + fields[3]);
    QTest::newRow("iterations not a number")
        << withRecord(fields[0] + "$1e4$" + fields[2] + '$' + fields[3]);
    QTest::newRow("short salt") << withRecord(fields[0] + '$' + fields[1] + "$QUJD$" + fields[3]);
    QTest::newRow("digest not base64") << withRecord(fields[0] + '$' + fields[1] + '$' + fields[2] +
                                                     '$' + fields[3].chopped(4) + "!!!=");
    QTest::newRow("field missing") << withRecord(fields[0] + '$' + fields[1] + '$' + fields[2]);
    QTest::newRow("filler with a blank") << withLine(0, "ab cd");
    QTest::newRow("filler too long") << withLine(1, QByteArray(20, 'x'));
    QTest::newRow("filler with a high byte") << withLine(2, "ab\xff");
    QTest::newRow("filler with a zero byte") << withLine(2, QByteArray("a\0b", 3));
    QTest::newRow("zip archive") << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
    QTest::newRow("old scrambled layout") << QByteArray(
        "q\nw\ne\nr\nt\ny\nu\nBCDEFGHIJKL\ni\no\np\na\n`d\nBCDEFGHIJKL\ns\nd\nf\ng\nh\n");
    QTest::newRow("huge") << QByteArray(protection::MaxPasswordFileBytes + 1, '\n');
    QByteArray random(400, Qt::Uninitialized);
    QRandomGenerator noise(17);
    for (char& c : random)
        c = static_cast<char>(noise.bounded(256));
    QTest::newRow("random bytes") << random;
}

void PasswordTest::badFilesReadAsNoFile() {
    QFETCH(QByteArray, file);
    QVERIFY(!protection::decodePasswordFile(file));
}

void PasswordTest::firstStartHasNoProtection() {
    QVERIFY(m_station->start());
    QCOMPARE(menuState(*m_station), Unprotected);
    QVERIFY(m_station->popups.records().isEmpty());
    QVERIFY(!QFile::exists(passwordFile(m_station->programDirectory())));
    QVERIFY(!m_station->panels().changePasswordPanel()->enableProtection->isChecked());
}

void PasswordTest::currentPasswordOpensTheChangePanel_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("built-in default") << QByteArray() << DefaultPassword << true;
    QTest::newRow("default from the settings")
        << QByteArray("[Password]\nDefaultPassword=4242-abc\n") << "4242-abc" << true;
    QTest::newRow("built-in default when the settings have another")
        << QByteArray("[Password]\nDefaultPassword=4242-abc\n") << DefaultPassword << false;
}

void PasswordTest::currentPasswordOpensTheChangePanel() {
    QFETCH(QByteArray, settings);
    QFETCH(QString, entry);
    QFETCH(bool, accepted);
    if (!settings.isEmpty())
        writeAll(model::StationSettings::filePath(m_station->programDirectory()), settings);
    QVERIFY(m_station->start());

    ui::ChangePasswordPanel* panel = m_station->panels().changePasswordPanel();
    m_station->panels().menuBar().passwordChange->trigger();
    QVERIFY(panel->isVisible());
    QCOMPARE(dependentControls(panel), "dimmed dimmed dimmed dimmed");
    if (!accepted)
        m_station->popups.acknowledgeMessage();
    type(panel->oldPassword, entry, true);
    QCOMPARE(dependentControls(panel), accepted ? "on on on on" : "dimmed dimmed dimmed dimmed");
    QCOMPARE(m_station->popups.records().size(), accepted ? 0 : 1);
}

void PasswordTest::wrongCurrentPasswordClearsAndDims() {
    QVERIFY(m_station->start());
    ui::ChangePasswordPanel* panel = fillChangePanel(*m_station, DefaultPassword, "abc", "abc");

    m_station->popups.acknowledgeMessage();
    type(panel->oldPassword, "nope", true);
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("ATTENTION!"));
    QCOMPARE(m_station->popups.records()[0].text,
             QStringLiteral("Wrong password. \nPlease try again."));
    for (ui::PasswordField* field :
         {panel->oldPassword, panel->newPassword, panel->confirmPassword})
        QVERIFY(field->text().isEmpty());
    QCOMPARE(dependentControls(panel), "dimmed dimmed dimmed dimmed");
    QVERIFY(panel->isVisible());
}

void PasswordTest::checkBoxActsAtOnce() {
    QVERIFY(m_station->start());
    ui::ChangePasswordPanel* panel = m_station->panels().changePasswordPanel();
    m_station->panels().menuBar().passwordChange->trigger();
    type(panel->oldPassword, DefaultPassword, true);
    panel->enableProtection->click();
    QCOMPARE(menuState(*m_station), ProtectedLocked);
    panel->enableProtection->click();
    QCOMPARE(menuState(*m_station), Unprotected);
    // Closing without saving writes nothing; the menus keep the last choice.
    panel->enableProtection->click();
    panel->close();
    QVERIFY(!panel->isVisible());
    QVERIFY(!QFile::exists(passwordFile(m_station->programDirectory())));
    QCOMPARE(menuState(*m_station), ProtectedLocked);
    // A run dims the menus and puts them back through the same rule.
    ui::setDimmed(m_station->panels().menuBar().password, true);
    ui::setDimmed(m_station->panels().menuBar().file, true);
    protection::ApplyPasswordMenuState(m_station->window);
    QCOMPARE(menuState(*m_station), ProtectedLocked);
}

void PasswordTest::protectionChangedThroughAssistiveTechnology() {
    QVERIFY(m_station->start());
    ui::ChangePasswordPanel* panel = m_station->panels().changePasswordPanel();
    m_station->panels().menuBar().passwordChange->trigger();
    QVERIFY(assistive::setText(panel->oldPassword, DefaultPassword));
    QCOMPARE(dependentControls(panel), "on on on on");
    QVERIFY(assistive::toggle(panel->enableProtection));
    QCOMPARE(menuState(*m_station), ProtectedLocked);
    QVERIFY(assistive::toggle(panel->enableProtection));
    QCOMPARE(menuState(*m_station), Unprotected);
    QVERIFY(assistive::toggle(panel->enableProtection));
    QVERIFY(assistive::press(panel->save));
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 5000);
    QCOMPARE(menuState(*m_station), ProtectedLocked);

    auto after = restart(*m_station);
    QVERIFY(after);
    QCOMPARE(menuState(*after), ProtectedLocked);
}

void PasswordTest::emptyNewPasswordKeepsThePassword() {
    QVERIFY(m_station->start());
    changePassword(*m_station, DefaultPassword, "", "", true);
    QVERIFY(!m_station->panels().changePasswordPanel()->isVisible());
    QVERIFY(m_station->popups.records().isEmpty());
    QVERIFY(QFile::exists(passwordFile(m_station->programDirectory())));

    auto after = restart(*m_station);
    QVERIFY(after);
    QCOMPARE(menuState(*after), ProtectedLocked);
    after->panels().menuBar().passwordUnlock->trigger();
    type(after->panels().passwordPanel()->password, DefaultPassword, true);
    QCOMPARE(menuState(*after), ProtectedOpen);
    QVERIFY(!after->panels().passwordPanel()->isVisible());
}

void PasswordTest::confirmMismatchLeavesTheFileAlone() {
    QVERIFY(m_station->start());
    m_station->popups.acknowledgeMessage();
    changePassword(*m_station, DefaultPassword, "abc", "abd", false);
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("ATTENTION!"));
    QCOMPARE(m_station->popups.records()[0].text,
             QStringLiteral("Confirm password failed. \nPlease try again."));
    ui::ChangePasswordPanel* panel = m_station->panels().changePasswordPanel();
    QVERIFY(panel->isVisible());
    QVERIFY(panel->newPassword->text().isEmpty());
    QVERIFY(panel->confirmPassword->text().isEmpty());
    QCOMPARE(panel->oldPassword->text(), DefaultPassword);
    QVERIFY(!QFile::exists(passwordFile(m_station->programDirectory())));
}

void PasswordTest::wrongCurrentPasswordThenSaveDoesNothing() {
    QVERIFY(m_station->start());
    ui::ChangePasswordPanel* panel = fillChangePanel(*m_station, DefaultPassword, "abc", "abc");
    type(panel->oldPassword, "wrong"); // no Enter
    panel->save->click();
    QVERIFY(m_station->popups.records().isEmpty());
    QVERIFY(panel->isVisible());
    QVERIFY(!QFile::exists(passwordFile(m_station->programDirectory())));
}

void PasswordTest::protectionSurvivesARestart() {
    QVERIFY(m_station->start());
    changePassword(*m_station, DefaultPassword, "Tinted-Glass7", "Tinted-Glass7", true);
    QVERIFY(!m_station->panels().changePasswordPanel()->isVisible());
    QCOMPARE(menuState(*m_station), ProtectedLocked);

    auto after = restart(*m_station);
    QVERIFY(after);
    QCOMPARE(menuState(*after), ProtectedLocked);
    QVERIFY(after->panels().changePasswordPanel()->enableProtection->isChecked());

    ui::PasswordPanel* entry = after->panels().passwordPanel();
    after->panels().menuBar().passwordUnlock->trigger();
    QVERIFY(entry->isVisible());
    for (const QString& wrong : {DefaultPassword, QStringLiteral("tinted-glass7")}) {
        after->popups.acknowledgeMessage();
        type(entry->password, wrong, true);
        QCOMPARE(after->popups.records().last().text, protection::WrongPasswordText);
        QCOMPARE(entry->password->text(), wrong); // the entry stays for another try
        QVERIFY(entry->isVisible());
        QCOMPARE(menuState(*after), ProtectedLocked);
    }
    type(entry->password, "Tinted-Glass7", true);
    QVERIFY(!entry->isVisible());
    QCOMPARE(menuState(*after), ProtectedOpen);

    after->panels().menuBar().passwordLock->trigger();
    QCOMPARE(menuState(*after), ProtectedLocked);
    // The unlock panel opens empty.
    after->panels().menuBar().passwordUnlock->trigger();
    QVERIFY(entry->password->text().isEmpty());
    entry->close();
    QVERIFY(!entry->isVisible());
}

void PasswordTest::passwordsStopAtTwentyCharacters() {
    QVERIFY(m_station->start());
    const QString typed = QStringLiteral("abcdefghij0123456789XYZ");
    const QString kept = typed.left(20);
    changePassword(*m_station, DefaultPassword, typed, typed, true);
    QVERIFY(!m_station->panels().changePasswordPanel()->isVisible());

    auto after = restart(*m_station);
    QVERIFY(after);
    after->panels().menuBar().passwordUnlock->trigger();
    after->popups.acknowledgeMessage();
    type(after->panels().passwordPanel()->password, kept.left(19), true);
    QCOMPARE(menuState(*after), ProtectedLocked);
    type(after->panels().passwordPanel()->password, typed);
    QCOMPARE(after->panels().passwordPanel()->password->text(), kept);
    QTest::keyClick(after->panels().passwordPanel()->password, Qt::Key_Return);
    QCOMPARE(menuState(*after), ProtectedOpen);
}

void PasswordTest::unusableFileMeansNoProtection_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("directory"); // a directory stands where the file belongs
    const QByteArray valid = validFile();
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("truncated") << valid.left(valid.size() / 2) << false;
    QTest::newRow("garbled record") << QByteArray(valid).replace("pbkdf2", "pbkdf9") << false;
    QTest::newRow("binary") << QByteArray("PK\x03\x04\0\0\xff\xfe", 8) << false;
    QTest::newRow("a directory") << QByteArray() << true;
}

void PasswordTest::unusableFileMeansNoProtection() {
    QFETCH(QByteArray, file);
    QFETCH(bool, directory);
    const QString path = passwordFile(m_station->programDirectory());
    if (directory)
        QVERIFY(QDir().mkdir(path));
    else
        writeAll(path, file);
    m_station->popups.acknowledgeMessage();
    QVERIFY(m_station->start());
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("ATTENTION!"));
    QVERIFY2(m_station->popups.records()[0].text.contains("cannot be used"),
             qPrintable(m_station->popups.records()[0].text));
    QVERIFY(!m_station->popups.records()[0].text.contains(DefaultPassword));
    QCOMPARE(menuState(*m_station), Unprotected);

    // The default password is in force, and a save puts a good file in place.
    if (directory)
        return;
    changePassword(*m_station, DefaultPassword, "", "", true);
    QVERIFY(!m_station->panels().changePasswordPanel()->isVisible());
    QVERIFY(protection::decodePasswordFile(readAll(path)));
}

void PasswordTest::failedWriteIsReportedAndChangesNothing() {
    QVERIFY(m_station->start());
    // A directory in the file's place cannot be replaced by a file.
    QVERIFY(QDir(m_station->programDirectory()).mkdir(protection::PasswordFileName));
    m_station->popups.acknowledgeMessage();
    changePassword(*m_station, DefaultPassword, "new-one", "new-one", false);
    QCOMPARE(m_station->popups.records().size(), 1);
    QCOMPARE(m_station->popups.records()[0].title, QStringLiteral("ATTENTION!"));
    QVERIFY2(m_station->popups.records()[0].text.contains("could not be written"),
             qPrintable(m_station->popups.records()[0].text));
    ui::ChangePasswordPanel* panel = m_station->panels().changePasswordPanel();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->newPassword->text(), QStringLiteral("new-one"));

    // The old password is still the one in force.
    panel->close();
    m_station->popups.acknowledgeMessage();
    m_station->panels().menuBar().passwordChange->trigger();
    type(panel->oldPassword, "new-one", true);
    QCOMPARE(dependentControls(panel), "dimmed dimmed dimmed dimmed");
    type(panel->oldPassword, DefaultPassword, true);
    QCOMPARE(dependentControls(panel), "on on on on");
}

void PasswordTest::fileNeverHoldsThePassword_data() {
    QTest::addColumn<QString>("newPassword");
    QTest::addColumn<QString>("secret");
    QTest::newRow("new password") << "Qz7!kLm#29xV"
                                  << "Qz7!kLm#29xV";
    QTest::newRow("default kept") << "" << DefaultPassword;
    QTest::newRow("twenty characters") << "AAAAAAAAAAAAAAAAAAAA"
                                       << "AAAAAAAAAAAAAAAAAAAA";
}

void PasswordTest::fileNeverHoldsThePassword() {
    QFETCH(QString, newPassword);
    QFETCH(QString, secret);
    QVERIFY(m_station->start());
    changePassword(*m_station, DefaultPassword, newPassword, newPassword, true);
    const QByteArray file = readAll(passwordFile(m_station->programDirectory()));
    QVERIFY(protection::decodePasswordFile(file));

    const QByteArray latin1 = secret.toLatin1();
    QByteArray reversed = latin1;
    std::reverse(reversed.begin(), reversed.end());
    QByteArrayList forms;
    for (const QByteArray& text : {latin1, reversed}) {
        forms << text;
        QByteArray utf16le, utf16be;
        for (char c : text) {
            utf16le += c;
            utf16le += '\0';
            utf16be += '\0';
            utf16be += c;
        }
        forms << utf16le << utf16be << text.toBase64()
              << text.toBase64(QByteArray::Base64UrlEncoding) << text.toHex()
              << text.toHex().toUpper();
    }
    for (const QByteArray& form : forms)
        QVERIFY2(!file.contains(form), form.constData());

    // Each byte changed by one key, or by an amount growing along the text.
    for (int base = 0; base < 256; ++base) {
        for (int step = 0; step < 256; ++step) {
            QByteArray shifted = latin1;
            QByteArray xored = latin1;
            for (qsizetype i = 0; i < latin1.size(); ++i) {
                shifted[i] = static_cast<char>(latin1[i] + base + i * step);
                xored[i] = static_cast<char>(latin1[i] ^ base);
            }
            QVERIFY2(!file.contains(shifted),
                     qPrintable(QStringLiteral("shift %1/%2").arg(base).arg(step)));
            if (step == 0)
                QVERIFY2(!file.contains(xored), qPrintable(QStringLiteral("xor %1").arg(base)));
        }
    }

    // Nothing in the file decodes from base64 or hex to the password either.
    for (const QByteArray& line : file.split('\n')) {
        for (const QByteArray& field : line.split('$')) {
            QVERIFY(!QByteArray::fromBase64(field).contains(latin1));
            QVERIFY(!QByteArray::fromBase64(field, QByteArray::Base64UrlEncoding).contains(latin1));
            QVERIFY(!QByteArray::fromHex(field).contains(latin1));
        }
    }
}

QTEST_MAIN(PasswordTest)
#include "tst_password.moc"
