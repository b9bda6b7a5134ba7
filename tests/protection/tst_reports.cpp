// The printed reports, printed to PDF files and read back as text.

#include "SensorsInRun.h"
#include "ShownDisplay.h"
#include "TestStation.h"
#include "app/MainWindow.h"
#include "configuration/ConfigurationData.h"
#include "configuration/ConfigurationPanelActions.h"
#include "presentation/LiveDisplay.h"
#include "protection/PrintedReports.h"
#include "protection/ReportDocument.h"
#include "station/Measurement.h"
#include "ui/charts/StripChart.h"
#include "ui/controls/CheckBox.h"
#include "ui/toolkit/Toolkit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRectF>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

// Runs one of the PDF tools and returns what it printed.
QString runTool(const QString& tool, const QStringList& arguments) {
    // A tool that fails to start, runs longer than 30 seconds or ends with a non-zero exit code
    // gives an empty string. The callers turn that into zero pages, no lines or no words, so the
    // checks on them fail instead of the run hanging.
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pageCount(const QString& pdf) {
    // Without a match captured(1) is empty and toInt() gives 0, so an unreadable PDF counts as
    // having no pages.
    const QRegularExpression pages(QStringLiteral("Pages:\\s+(\\d+)"));
    return pages.match(runTool(QStringLiteral("pdfinfo"), {pdf})).captured(1).toInt();
}

// The text of one page, with every run of blanks and tabs as one blank and ligatures as their
// letters.
QStringList pageLines(const QString& pdf, int page) {
    // The same number for -f and -l picks one page, counted from 1, and the final "-" sends the
    // text to standard output. With -layout, pieces printed side by side, such as a label and its
    // value, stay on one line.
    const QString text =
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                 QString::number(page), QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QStringList lines;
    // simplified() also strips the form feed that ends a page, so a line holding nothing else is
    // dropped here. The last entry is therefore the last printed text of the page, which the check
    // of the page footer needs.
    for (QString line : text.split(u'\n')) {
        line = line.normalized(QString::NormalizationForm_KC).simplified();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// A word of a page as the PDF places it, in points from the page's top left corner, ligatures as
// their letters.
struct PageWord {
    QString text;
    QRectF box;
};

QList<PageWord> pageWords(const QString& pdf, int page) {
    // The -bbox output is markup with one word element for each word, its edges measured from the
    // top left corner, so a larger y lies further down the page.
    const QString html =
        runTool(QStringLiteral("pdftotext"),
                {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                 QString::number(page), QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    const QRegularExpression word(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" "
                       "xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<PageWord> words;
    for (const QRegularExpressionMatch& match : word.globalMatch(html)) {
        QString text = match.captured(5);
        // The ampersand must come last. A printed "&lt;" is written as "&amp;lt;"; replacing
        // "&amp;" first would give "&lt;", which the next step would wrongly turn into "<".
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\""))
            .replace(QStringLiteral("&lt;"), QStringLiteral("<"))
            .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
            .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        const QPointF topLeft(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottomRight(match.captured(3).toDouble(), match.captured(4).toDouble());
        words.append(
            {text.normalized(QString::NormalizationForm_KC), QRectF(topLeft, bottomRight)});
    }
    return words;
}

qreal pageWidth(const QString& pdf) {
    // pdfinfo gives the size in points, the unit of the PageWord boxes, so the two can be compared
    // directly. Without a match the width is 0, and a check that a word ends within the page
    // fails.
    const QRegularExpression size(QStringLiteral("Page size:\\s+([\\d.]+) x"));
    return size.match(runTool(QStringLiteral("pdfinfo"), {pdf})).captured(1).toDouble();
}

// How many images stand on each page.
QList<int> imagesPerPage(const QString& pdf, int pages) {
    QList<int> counts(pages, 0);
    // The first two rows are the column titles and the rule below them; mid(2) drops them. The
    // first column of each remaining row is the page number.
    const QStringList rows =
        runTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}).split(u'\n').mid(2);
    for (const QString& row : rows) {
        const int page = row.simplified().section(u' ', 0, 0).toInt();
        // The empty row after the last line break converts to page 0 and is left out here. Images
        // on pages beyond the given count are ignored too, so callers compare or read the page
        // count separately.
        if (page >= 1 && page <= pages)
            ++counts[page - 1];
    }
    return counts;
}

// The images of a PDF file in the order they stand in it.
QList<QImage> imagesOf(const QString& pdf) {
    // The pictures are written beside the PDF as picture-000.png, picture-001.png and so on. The
    // padded numbers make the order by name the order in the file. The listing takes every
    // matching file, so the directory must hold no pictures from another PDF.
    const QString prefix = QFileInfo(pdf).absolutePath() + QStringLiteral("/picture");
    runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix});
    QList<QImage> images;
    const QDir directory(QFileInfo(pdf).absolutePath());
    for (const QString& name :
         directory.entryList({QStringLiteral("picture-*.png")}, QDir::Files, QDir::Name))
        images << QImage(directory.filePath(name)).convertToFormat(QImage::Format_RGB32);
    return images;
}

// How far two pictures differ within an area: the mean difference of their colour channels, from
// 0 (the same) to 255.
double meanDifference(const QImage& a, const QImage& b, const QRect& area) {
    // The area must lie within both pictures and must not be empty, because its size is the
    // divisor. For an area of 2 by 1 pixels where one pixel differs by 30 in red alone, the sum is
    // 30 and the result 30 / (3 * 2 * 1) = 5.
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * area.width() * area.height());
}

// Whether an area of a picture holds more than one colour: something is drawn there.
bool holdsADrawing(const QImage& image, const QRect& area) {
    // The top left pixel serves as the background and the first pixel that differs from it ends
    // the search. An empty area gives false, which lets the caller rule out empty areas before it
    // takes a mean difference.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixel(x, y) != image.pixel(area.topLeft()))
                return true;
    return false;
}

// Where a control stands on its panel.
QRect areaOn(const QWidget* panel, const QWidget* control) {
    // mapTo() needs the panel to be an ancestor of the control. The result is in panel
    // coordinates, which match the pixels of a grabbed picture at a device pixel ratio of 1.
    return QRect(control->mapTo(panel, QPoint(0, 0)), control->size());
}

} // namespace

// Qt Test runs the private slots as tests, with init() before and cleanup() after each test and
// each data row. A slot whose name ends in _data supplies the rows for the test of the same name,
// so the two must be renamed together.
class ReportsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void monitoringReportPagesAndImages_data();
    void monitoringReportPagesAndImages();
    void monitoringReportLines();
    void monitoringReportEndsWithRunStatistics();
    void monitoringReportShowsTheLatestMeasurement_data();
    void monitoringReportShowsTheLatestMeasurement();
    void picturesShowTheWholePanels_data();
    void picturesShowTheWholePanels();
    void longLinesWrapInTheirColumn_data();
    void longLinesWrapInTheirColumn();
    void layoutPlacesBlocksOnPages_data();
    void layoutPlacesBlocksOnPages();
    void cancelledPrintDialogPrintsNothing();
    void configurationReportPrintsTheWholeFile();
    void configurationReportWithoutAFile();
    void unwritableOutputIsAPrintError();

private:
    // Owned by the test object from init() to cleanup(). picturesShowTheWholePanels() replaces it
    // midway, so a reference taken from window() or model() must not be kept across that step.
    TestStation* m_station = nullptr;
    window::StationWindow& window() { return m_station->window; }
    model::StationModel& model() { return m_station->model; }
    // The tests that print successfully share this path within their station's directory. The test
    // for a cancelled dialog relies on no such file being there when it starts.
    QString pdfPath() const { return m_station->programDirectory() + QStringLiteral("/r.pdf"); }
    void activateSensors(int count);
    void expectSuccess();
};

void ReportsTest::init() {
    m_station = new TestStation;
    QVERIFY(m_station->start());
}

void ReportsTest::cleanup() {
    // Each answer a test queues must have been used up. One left over means that a dialog or
    // message the test counted on never came.
    QCOMPARE(m_station->popups.pendingAnswers(), 0);
    delete m_station;
    m_station = nullptr;
}

// After measurements, the last pages hold each sensor's figures in words, their values in one
// column, beside its charts; no sensor's block is split across pages.
void ReportsTest::monitoringReportEndsWithRunStatistics() {
    // Sensor 1 is active but gets no measurements below, so the report has to cope with a sensor
    // that has no figures as well as with measured ones.
    activateSensors(8);
    for (int n = 2; n <= station::SensorCount; ++n) {
        // With tolerance 10 these values give the figures expected below. The mean is 14 / 4 =
        // 3.5. The standard deviation is sqrt(5 / 3) = 1.2910, so Ppk is 6.5 / (3 * 1.2910) =
        // 1.6783. The moving ranges 2, 1 and 2 average 1.6667; divided by 1.128 that is 1.4775, so
        // Cpk is 6.5 / (3 * 1.4775) = 1.4664. Changing a value changes all of these.
        for (qint16 value : {2, 4, 3, 5}) {
            station::Measurement m;
            m.sensor = n;
            m.record = model().statistics().figures(n).count + 1;
            m.values[station::DataItem::DeltaC] = value;
            m.tolerance = 10;
            model().measurementTaken(m);
        }
    }
    // The answers have to be queued before the report is printed, because the print call opens its
    // dialogs and messages itself and returns only when it is done.
    m_station->popups.answerPrinterSelect(pdfPath());
    m_station->popups.acknowledgeMessage();
    protection::PrintMonitoringReport(window());
    expectSuccess();

    const int pages = pageCount(pdfPath());
    // The search runs backwards from the last page and stops at page 1 without reading it. A
    // missing heading thus ends with first at 1, and the check below fails.
    int first = pages;
    while (first > 1 && !pageLines(pdfPath(), first).contains(QStringLiteral("Run Statistics")))
        --first;
    QVERIFY(first > 1);
    const QStringList lines = pageLines(pdfPath(), first);
    const QStringList expected = {
        QStringLiteral("Run Statistics"),
        QStringLiteral("Line 1"),
        QStringLiteral("Measurements 0"),
        QStringLiteral("Line 2 (preliminary: fewer than 25 measurements)"),
        QStringLiteral("Measurements 4"),
        QStringLiteral("Mean Delta C 3.5000"),
        QStringLiteral("Cpk 1.4664"),
        QStringLiteral("Cpk (lower 95 % bound) 0.4442"),
        QStringLiteral("Ppk 1.6783"),
        QStringLiteral("Alarms 0"),
        QStringLiteral("Centre line (CL) 3.5000"),
        QStringLiteral("Observed PPM out of tolerance 0.0000")};
    // Each search starts where the previous line was found, so the lines must come in this order
    // but others may stand between them. The match itself is searched again, so two equal
    // neighbours in the list would both be satisfied by one printed line.
    qsizetype from = 0;
    for (const QString& line : expected) {
        from = lines.indexOf(line, from);
        QVERIFY2(from >= 0, qPrintable(line + QStringLiteral(" in ") + lines.join(u'|')));
    }
    // Each sensor's block on one page: its name and its last figure together.
    for (int n = 1; n <= station::SensorCount; ++n) {
        // Zero means not found. A last figure counts only when the title was met earlier on the
        // same page. If a block breaks after its title, that page holds no such figure below the
        // title, lastPage stays 0 and the check fails.
        int titlePage = 0;
        int lastPage = 0;
        for (int page = first; page <= pages; ++page) {
            const QStringList text = pageLines(pdfPath(), page);
            for (const QString& line : text) {
                // Only the start is compared, because the title of a sensor with few measurements
                // goes on with the note that its figures are preliminary.
                if (line.startsWith(QStringLiteral("Line %1").arg(n)))
                    titlePage = page;
                if (line.startsWith(QStringLiteral("Observed PPM")) && titlePage == page &&
                    lastPage == 0)
                    lastPage = page;
            }
            if (lastPage)
                break;
        }
        QVERIFY2(
            titlePage > 0 && lastPage == titlePage,
            qPrintable(
                QStringLiteral("Line %1: pages %2 and %3").arg(n).arg(titlePage).arg(lastPage)));
    }
    // The values end in one column, and each measured sensor has its charts beside them.
    QList<qreal> valueRights;
    // The mean and the centre line both print 3.5000 and Ppk prints 1.6783, so these two texts
    // give right edges from several rows. They may differ by less than one point.
    for (const PageWord& word : pageWords(pdfPath(), first))
        if (word.text == QStringLiteral("3.5000") || word.text == QStringLiteral("1.6783"))
            valueRights << word.box.right();
    QVERIFY(valueRights.size() >= 2);
    for (qreal right : valueRights)
        QVERIFY(std::abs(right - valueRights.front()) < 1.0);
    int charts = 0;
    // Page numbers start at 1 and the list at 0, so mid(first - 1) begins with the first
    // statistics page and leaves out the panel pictures before it. Sensor 1 has no measurements
    // and so no charts, hence one image fewer than there are sensors.
    for (int count : imagesPerPage(pdfPath(), pages).mid(first - 1))
        charts += count;
    QCOMPARE(charts, station::SensorCount - 1);
}

void ReportsTest::activateSensors(int count) {
    // Every sensor gets a name and a data file, but only the first count of them are in use and in
    // the run. With count 0 none is, and a test can then switch on a single sensor of its choice.
    for (int n = 1; n <= station::SensorCount; ++n) {
        putSensorInRun(model(), n, QStringLiteral("Line %1").arg(n),
                       QStringLiteral("/data/Line %1.dat").arg(n));
        model().setSensorInUse(n, n <= count);
        model().setSensorInRun(n, n <= count);
    }
}

void ReportsTest::expectSuccess() {
    // A failed comparison leaves only this helper: the calling test is marked as failed but
    // carries on. The result message must be the last popup recorded, so call this before anything
    // else can open one.
    QCOMPARE(m_station->popups.records().last().title, QStringLiteral("Info!"));
    QCOMPARE(m_station->popups.records().last().text, QStringLiteral("Print successful!"));
}

void ReportsTest::monitoringReportPagesAndImages_data() {
    QTest::addColumn<int>("sensors");
    // One entry for each page, holding the number of panel pictures on it. The length of the list
    // is therefore also the expected page count.
    QTest::addColumn<QList<int>>("images");
    QTest::newRow("one") << 1 << QList<int>{1};
    QTest::newRow("four") << 4 << QList<int>{2, 2};
    QTest::newRow("eight") << 8 << QList<int>{2, 3, 3};
}

void ReportsTest::monitoringReportPagesAndImages() {
    QFETCH(int, sensors);
    QFETCH(QList<int>, images);
    activateSensors(sensors);
    // All parameters are filled in, so the first page has to carry every parameter line above its
    // pictures.
    for (int p = 1; p <= station::ProductParameterCount; ++p) {
        model().setProductParameter(p, {true, QStringLiteral("value %1").arg(p), {}});
    }
    m_station->popups.answerPrinterSelect(pdfPath());
    m_station->popups.acknowledgeMessage();
    protection::PrintMonitoringReport(window());
    expectSuccess();
    // The page count is compared first, because imagesPerPage() ignores images on pages beyond the
    // number it is given.
    QCOMPARE(pageCount(pdfPath()), images.size());
    QCOMPARE(imagesPerPage(pdfPath(), images.size()), images);
    // Each sensor's name stands on the page of its image.
    int sensor = 1;
    for (int page = 1; page <= images.size(); ++page) {
        const QStringList lines = pageLines(pdfPath(), page);
        for (int i = 0; i < images[page - 1]; ++i, ++sensor)
            QVERIFY2(lines.contains(QStringLiteral("Line %1").arg(sensor)),
                     qPrintable(lines.join(u'|')));
        QVERIFY(
            lines.last().startsWith(QStringLiteral("Page %1 of %2").arg(page).arg(images.size())));
    }
}

void ReportsTest::monitoringReportLines() {
    activateSensors(2);
    model().setDataFileName(2, QStringLiteral("Data saving is disabled"));
    // Three cases: a value without a prompt prints as "Parameter 1: Lot7", one with a prompt as
    // "Parameter 7: Operator = Kim", and one whose first member is false is not printed at all.
    model().setProductParameter(1, {true, QStringLiteral("Lot7"), {}});
    model().setProductParameter(4, {false, QStringLiteral("hidden"), {}});
    model().setProductParameter(7, {true, QStringLiteral("Kim"), QStringLiteral("Operator")});
    m_station->popups.answerPrinterSelect(pdfPath());
    m_station->popups.acknowledgeMessage();
    protection::PrintMonitoringReport(window());
    expectSuccess();
    const QStringList lines = pageLines(pdfPath(), 1);
    const QStringList expected = {QStringLiteral("Monitoring Data"),
                                  QStringLiteral("Scope Version: TINTAVO5-Monitoring V1.0"),
                                  QStringLiteral("Parameter 1: Lot7"),
                                  QStringLiteral("Parameter 7: Operator = Kim"),
                                  QStringLiteral("Line 1"),
                                  QStringLiteral("File Path: /data/Line 1.dat"),
                                  QStringLiteral("Line 2"),
                                  QStringLiteral("File Path: Data saving is disabled")};
    qsizetype from = 0;
    for (const QString& line : expected) {
        from = lines.indexOf(line, from);
        QVERIFY2(from >= 0, qPrintable(line + QStringLiteral(" in ") + lines.join(u'|')));
    }
    // The lines are joined first, so the text would be found anywhere on the page and not just as
    // a line of its own.
    QVERIFY(!lines.join(u' ').contains(QStringLiteral("hidden")));
}

void ReportsTest::picturesShowTheWholePanels_data() {
    QTest::addColumn<int>("view");
    QTest::newRow("right after start-up") << 1;
    QTest::newRow("overview shown") << 3;
    QTest::newRow("sensors 5 to 8 shown") << 2;
}

void ReportsTest::picturesShowTheWholePanels() {
    QFETCH(int, view);
    // A station that starts with all eight sensors enabled.
    delete m_station;
    // The configuration has to be written after the station is created, which gives the directory,
    // and before start(), so that the station comes up with all eight sensors enabled.
    m_station = new TestStation;
    configuration::Configuration eight = configuration::defaultConfiguration();
    for (auto& sensor : eight.sensors)
        sensor.enable = true;
    QVERIFY(configuration::toDocument(eight)
                .writeToFile(QDir(m_station->programDirectory()).filePath("StartupFile.cfg"))
                .ok());
    QVERIFY(m_station->start());
    QVERIFY(QTest::qWaitForWindowExposed(m_station->panels().mainWindow()));
    // View 1 is already shown after start-up. Leaving out the call keeps that row a test of
    // printing before any view has been changed.
    if (view != 1)
        app::ShowView(window(), view);
    QCoreApplication::processEvents();

    m_station->popups.answerPrinterSelect(pdfPath());
    m_station->popups.acknowledgeMessage();
    protection::PrintMonitoringReport(window());
    expectSuccess();
    for (int v = 1; v <= ui::ViewCount; ++v) // printing leaves the view the operator chose
        QCOMPARE(m_station->panels().view(v)->isVisible(), v == view);
    // The pictures come in the order of the sensors, so the one at index n - 1 belongs to sensor
    // n.
    const QList<QImage> pictures = imagesOf(pdfPath());
    QCOMPARE(pictures.size(), 8);

    // Each picture is its panel as the operator sees it on screen.
    for (int n = 1; n <= 8; ++n) {
        // Sensors 1 to 4 stand on view 1 and 5 to 8 on view 2. The views are switched only after
        // printing; doing it earlier would show the hidden panels once and so spoil the test of
        // how they print unseen.
        app::ShowView(window(), n <= 4 ? 1 : 2);
        QCoreApplication::processEvents();
        ui::SensorDisplayPanel* display = m_station->panels().sensorDisplay(n);
        const QImage screen = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage& picture = pictures[n - 1];
        QCOMPARE(picture.size(), screen.size());
        QCOMPARE(picture.size(), pictures.first().size());
        const QTabBar* tabs = display->tab->tabBar();
        QCOMPARE(tabs->count(), 3);
        QVERIFY(tabs->tabRect(2).right() < tabs->width()); // all three tabs in sight
        // Comparing part by part keeps a small control that is missing from the picture from being
        // averaged away over the whole panel.
        const struct {
            const char* what;
            QRect area;
        } parts[] = {
            {"tabs", areaOn(display, tabs)},
            {"strip chart", areaOn(display, m_station->panels().chartPage(n)->chart)},
            {"Reset button", areaOn(display, m_station->panels().chartPage(n)->reset)},
        };
        for (const auto& part : parts) {
            const QString where = QStringLiteral("sensor %1, %2").arg(n).arg(part.what);
            // The screen itself must show something in the area. Otherwise two blank areas would
            // agree and the comparison would prove nothing.
            QVERIFY2(part.area.width() > 20 && holdsADrawing(screen, part.area), qPrintable(where));
            const double difference = meanDifference(picture, screen, part.area);
            // A mean of less than 4 out of 255 lets slight differences in drawing pass.
            QVERIFY2(difference < 4,
                     qPrintable(where + QStringLiteral(" differs by %1").arg(difference)));
        }
    }
}

void ReportsTest::longLinesWrapInTheirColumn_data() {
    QTest::addColumn<int>("parameter");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("value");
    // The value has no blank, so it can only be wrapped by breaking inside the word. The ending
    // END shows whether the last piece was printed.
    QTest::newRow("a value of one long word")
        << 1 << QString() << QString(90, u'W') + QStringLiteral("END");
    QTest::newRow("a long question and a long answer")
        << 7
        << QStringLiteral("Which of the shift leads checked the colour of the first lot of "
                          "this line today and signed it off")
        << QString(95, u'A') + QStringLiteral("DONE");
}

void ReportsTest::longLinesWrapInTheirColumn() {
    QFETCH(int, parameter);
    QFETCH(QString, prompt);
    QFETCH(QString, value);
    activateSensors(1);
    model().setProductParameter(parameter, {true, value, prompt});
    m_station->popups.answerPrinterSelect(pdfPath());
    m_station->popups.acknowledgeMessage();
    protection::PrintMonitoringReport(window());
    expectSuccess();

    const QList<PageWord> words = pageWords(pdfPath(), 1);
    // The printed "Parameter 1:" arrives as two words, "Parameter" and "1:", so the number with
    // its colon marks the end of the label.
    const QString label = QStringLiteral("%1:").arg(parameter);
    const auto labelAt = std::find_if(words.begin(), words.end(),
                                      [&](const PageWord& word) { return word.text == label; });
    QVERIFY(labelAt != words.end());
    // The line runs from its label to the sensor name that follows it.
    const auto end = std::find_if(labelAt, words.end(), [](const PageWord& word) {
        return word.text == QStringLiteral("Line");
    });
    QList<PageWord> line(labelAt + 1, end);
    QVERIFY(line.size() >= 2);

    // Nothing is lost: the words give back the prompt, " = " and the value, or the value.
    QString text;
    for (const PageWord& word : line)
        text += word.text;
    const QString expected = prompt.isEmpty() ? value : prompt + QStringLiteral(" = ") + value;
    QCOMPARE(text, QString(expected).remove(u' '));

    // Every piece stands within the page; the first starts at the tab stop behind the label, and
    // each continuation line starts there too.
    const qreal width = pageWidth(pdfPath());
    const qreal column = line.first().box.left();
    QVERIFY(column > labelAt->box.right());
    qreal lineTop = line.first().box.top();
    int continuationLines = 0;
    for (const PageWord& word : line) {
        QVERIFY2(word.box.right() <= width, qPrintable(word.text));
        // Tops within one point belong to the same line; a greater step down starts a new one.
        // Only the first word of each new line is held to the column, as the later ones stand
        // further right.
        if (word.box.top() > lineTop + 1) {
            lineTop = word.box.top();
            ++continuationLines;
            QVERIFY2(qAbs(word.box.left() - column) < 0.5, qPrintable(word.text));
        }
    }
    QVERIFY(continuationLines >= 1);
}

void ReportsTest::layoutPlacesBlocksOnPages_data() {
    // Each letter has one entry in the pages column, breaks included, and pages count from 0. The
    // entry for a break only keeps the two lists in step; its page is not compared.
    QTest::addColumn<QString>("blocks"); // L: a line, B: a page break, I: a tall image
    QTest::addColumn<QList<int>>("pages");
    // The body holds ten and a half lines; an image is scaled to leave room for five lines of its
    // font's height below it, which with this font leaves room for four lines above it.
    QTest::newRow("ten lines on one page") << QString(10, u'L') << QList<int>(10, 0);
    // The parentheses make the 1 part of the list. Without them it would be passed to the row as a
    // value for a further column.
    QTest::newRow("the eleventh line on the next") << QString(11, u'L') << (QList<int>(10, 0) << 1);
    QTest::newRow("forced break") << "LBLL" << QList<int>{0, 1, 1, 1};
    QTest::newRow("image fits below four lines") << "LLLLI" << QList<int>{0, 0, 0, 0, 0};
    QTest::newRow("image moves to the next page")
        << "LLLLLLIL" << QList<int>{0, 0, 0, 0, 0, 0, 1, 1};
}

void ReportsTest::layoutPlacesBlocksOnPages() {
    QFETCH(QString, blocks);
    QFETCH(QList<int>, pages);
    // The same device serves the layout and the font metrics used at the end, so both measure at
    // one resolution.
    QImage device(100, 100, QImage::Format_RGB32);
    const auto documentOf = [](const QString& kinds) {
        protection::ReportDocument document;
        document.setTextFont(protection::reportBodyFont(10));
        for (QChar kind : kinds) {
            if (kind == u'L')
                document.appendLine(QStringLiteral("x"));
            else if (kind == u'B')
                document.newPage();
            else
                document.appendImage(QImage(100, 4000, QImage::Format_RGB32));
        }
        return document;
    };
    protection::ReportDocument::PageFrame frame;
    frame.body = QRectF(10, 20, 500, 1000);
    // A single line is laid out in a roomy body first, to learn its height. The body is then cut
    // to 10.5 lines: at a line height of 16 it is 168 high, so ten lines take 160 and an eleventh
    // would need 176.
    const qreal lineHeight =
        documentOf(QStringLiteral("L")).layOut(device, frame).placements[0].height;
    QVERIFY(lineHeight > 0);
    frame.body.setHeight(10.5 * lineHeight);

    const protection::ReportDocument::Layout layout = documentOf(blocks).layOut(device, frame);
    QCOMPARE(layout.placements.size(), pages.size());
    QCOMPARE(layout.pageCount, pages.last() + 1);
    // y is the top expected for the next block. It grows by each placed height and returns to the
    // top of the body after a forced break or whenever a block lands on a new page.
    qreal y = frame.body.top();
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const auto& placed = layout.placements[i];
        if (blocks[i] == u'B') {
            y = frame.body.top();
            continue;
        }
        QCOMPARE(placed.page, pages[i]);
        if (i > 0 && placed.page != layout.placements[i - 1].page)
            y = frame.body.top();
        QCOMPARE(placed.top, y);
        y += placed.height;
        // The small allowance absorbs rounding in the sum of the heights.
        QVERIFY(y <= frame.body.bottom() + 0.001);
        if (blocks[i] == u'I')
            QCOMPARE(placed.height,
                     frame.body.height() -
                         5 * QFontMetricsF(protection::reportBodyFont(10), &device).height());
    }
}

void ReportsTest::cancelledPrintDialogPrintsNothing() {
    activateSensors(1);
    // An empty answer stands for cancelling the dialog. No message is queued for acknowledgement,
    // and the single record checked below is the dialog itself.
    m_station->popups.answerPrinterSelect(std::nullopt);
    protection::PrintMonitoringReport(window());
    QCOMPARE(m_station->popups.records().size(), 1);
    QVERIFY(!QFile::exists(pdfPath()));
}

void ReportsTest::configurationReportPrintsTheWholeFile() {
    const QString config = m_station->programDirectory() + QStringLiteral("/line.cfg");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Sensor 1]\r\nSensor Enable = 1\r\n");
    // The keys run from 0 to 149, so finding "Key 149" on the last page shows that the report goes
    // on to the end of the file.
    for (int i = 0; i < 150; ++i) // a file longer than one page
        file.write(QByteArray("Key ") + QByteArray::number(i) + " = \"text\"\r\n");
    file.close();
    m_station->popups.answerFileSelect(config);
    m_station->popups.answerPrinterSelect(pdfPath());
    m_station->popups.acknowledgeMessage();
    protection::PrintConfigurationReport(window());
    // The request for the file must be the first popup recorded, ahead of the one for the printer.
    const auto& request = m_station->popups.records().first().fileRequest;
    QCOMPARE(request.title, QStringLiteral("StartupFile.cfg"));
    QCOMPARE(request.defaultName, QStringLiteral("StartupFile.cfg"));
    QCOMPARE(request.typeList, QStringLiteral("*.cfg"));
    expectSuccess();
    QVERIFY(pageCount(pdfPath()) >= 2);
    const QStringList first = pageLines(pdfPath(), 1);
    // The date of the page header comes first.
    QCOMPARE(first.mid(1, 5),
             (QStringList{QStringLiteral("Configuration Data"),
                          QStringLiteral("Configuration Data of the file:"), config,
                          QStringLiteral("[Sensor 1]"), QStringLiteral("Sensor Enable = 1")}));
    QVERIFY(
        pageLines(pdfPath(), pageCount(pdfPath())).contains(QStringLiteral("Key 149 = \"text\"")));
}

void ReportsTest::configurationReportWithoutAFile() {
    // No printer answer is queued here: without a file the report must end with its message and
    // not get as far as choosing a printer.
    m_station->popups.answerFileSelect(std::nullopt);
    m_station->popups.acknowledgeMessage();
    protection::PrintConfigurationReport(window());
    QCOMPARE(m_station->popups.records().last().title, QStringLiteral("ATTENTION!"));
    QCOMPARE(m_station->popups.records().last().text,
             QStringLiteral("No file was selected. \nprint will not be done!"));
}

void ReportsTest::unwritableOutputIsAPrintError() {
    activateSensors(1);
    // The folder does not exist, so the PDF cannot be created there. The operator must get the
    // error message, whose text ends in a blank.
    m_station->popups.answerPrinterSelect(m_station->programDirectory() +
                                          QStringLiteral("/missing/folder/r.pdf"));
    m_station->popups.acknowledgeMessage();
    protection::PrintMonitoringReport(window());
    QCOMPARE(m_station->popups.records().last().text, QStringLiteral("Print error "));
}

void ReportsTest::monitoringReportShowsTheLatestMeasurement_data() {
    QTest::addColumn<int>("sensor");
    QTest::newRow("on the view shown") << 1;
    QTest::newRow("on a hidden view") << 6;
}

void ReportsTest::monitoringReportShowsTheLatestMeasurement() {
    QFETCH(int, sensor);
    activateSensors(0);
    model().setSensorInUse(sensor, true);
    model().setSensorInRun(sensor, true);
    window().panels.sensorSub(sensor)->enable->setValue(1); // its displays appear
    configuration::RefreshConfigurationState(window());
    model().setDeltaCTolerance(sensor, 10);
    const ui::SensorDisplayPanel* display = window().panels.sensorDisplay(sensor);
    // The probes must be in place before printing, because they collect what each field shows
    // whenever it is painted.
    PaintProbe count(shownField(display->count),
                     [display] { return shownField(display->count)->text(); });
    PaintProbe xs(shownField(display->xs), [display] { return shownField(display->xs)->text(); });
    PaintProbe marking(shownCaption(display->deltaC),
                       [display] { return shownMarking(display->deltaC).name(QColor::HexArgb); });
    // A burst straight before printing: the display has not been refreshed since.
    for (int i = 1; i <= 300; ++i) {
        station::MeasurementValues values;
        values[station::DataItem::Xs] = qint16(500 + i);
        // The remainder runs from 0 to 11, so every twelfth value exceeds the tolerance of 10.
        // Measurement 299 gives 11 and is out of tolerance, while the last, 300, gives 0. A
        // picture one measurement behind would thus still show a marking.
        values[station::DataItem::DeltaC] = qint16(i % 12);
        presentation::ShowMeasurement(window(), model().takeMeasurement(sensor, values, 0));
    }
    m_station->popups.answerPrinterSelect(pdfPath());
    m_station->popups.acknowledgeMessage();
    protection::PrintMonitoringReport(window());
    expectSuccess();
    // The picture was painted last, with the values of the last measurement.
    QVERIFY(!count.seen.isEmpty() && !xs.seen.isEmpty() && !marking.seen.isEmpty());
    QCOMPARE(count.seen.last(), QStringLiteral("300"));
    // The last measurement has Xs = 500 + 300 = 800.
    QCOMPARE(xs.seen.last(), QStringLiteral("800"));
    QCOMPARE(marking.seen.last(), QColor(ui::NoMarkingColour).name(QColor::HexArgb));
}

QTEST_MAIN(ReportsTest)
#include "tst_reports.moc"
