// Reviewing a recorded run of 1,000,000 rows: opening the file to the first picture of the review
// window, the memory it keeps per row, and a zoom or pan step with its repaint. Prints figures.
//   bench_review [rows] [rows per second]     (1000000 and 50 by default)

#include "BenchStation.h"
#include "MicroTiming.h"
#include "monitoring/DataFileRows.h"
#include "review/ReviewWindow.h"
#include "review/RunChart.h"
#include "ui/popups/ScriptedPopupService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <sys/resource.h>

namespace {

// A data file of `rows` rows of every value, `perSecond` rows a second, values that wander as a
// sensor's do, with a few out of tolerance.
bool writeRun(const QString& path, qint64 rows, int perSecond) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    monitoring::ColumnSet columns{};
    columns.fill(true);
    std::array<station::ProductParameter, station::ProductParameterCount> parameters{};
    parameters[0] = {true, QStringLiteral("Lot7"), {}};
    file.write(monitoring::dataFileHeaderPieces(QStringLiteral("Line 1"), parameters, 512, 480, 300,
                                                columns)
                   .join());
    // Kept in UTC: the stamps show its fields, with no time-zone rule asked for each second.
    const QDateTime start(QDate(2026, 12, 1), QTime(22, 0, 0), Qt::UTC);
    QByteArray stamp;
    QByteArray pending;
    station::MeasurementValues values;
    for (qint64 row = 0; row < rows; ++row) {
        if (row % perSecond == 0)
            stamp = monitoring::dataFileTimeStamp(start.addSecs(row / perSecond));
        const double t = double(row);
        for (int item = 1; item <= station::DataItemCount; ++item)
            values.items[item - 1] = qint16(500 + 40 * std::sin(t / (3000.0 + item * 700)) +
                                            (row * 7919 + item * 104729) % 11);
        values[station::DataItem::DeltaC] =
            qint16(4 + 3 * std::sin(t / 50000.0) + (row * 7919) % 5 + (row % 99991 == 0 ? 20 : 0));
        pending += stamp + monitoring::dataFileRowAfterStamp(values, columns);
        if (pending.size() > (1 << 20)) {
            file.write(pending);
            pending.clear();
        }
    }
    return file.write(pending) == pending.size();
}

// CPU time of the whole process (every thread), in milliseconds: on a busy machine the wall time
// of a step also holds the time other programs had the cores.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// Wall and CPU milliseconds of one call of `step(i)`, over `repetitions` calls.
template <typename Step> std::pair<double, double> millisecondsPer(int repetitions, Step step) {
    const double cpu = processCpuMs();
    const double wall = microsecondsPer(repetitions, step) / 1000.0;
    return {wall, (processCpuMs() - cpu) / repetitions};
}

QString wallAndCpu(const std::pair<double, double>& ms) {
    return bench::fixed(ms.first, 2) + QStringLiteral(" (CPU ") + bench::fixed(ms.second, 2) + u')';
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qint64 rows = arguments.size() > 1 ? arguments[1].toLongLong() : 1000000;
    const int perSecond = arguments.size() > 2 ? std::max(1, arguments[2].toInt()) : 50;

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Line 1.dat"));
    if (!writeRun(path, rows, perSecond)) {
        std::fprintf(stderr, "bench_review: cannot write %s\n", qPrintable(path));
        return 1;
    }
    const qint64 fileBytes = QFileInfo(path).size();

    ui::ScriptedPopupService popups;
    review::ReviewWindow window(popups, [](const QString&) { return 10; });
    window.resize(1280, 900);
    window.show();
    QApplication::processEvents();
    QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);

    // Open to the first picture: reading, indexing, the figures and painting the window.
    const long rssBefore = bench::currentRssKiB();
    const double openCpu = processCpuMs();
    QElapsedTimer timer;
    timer.start();
    const QStringList failures = window.openFiles({path});
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    {
        QPainter painter(&canvas);
        window.render(&painter);
    }
    const double firstPictureMs = double(timer.nsecsElapsed()) / 1e6;
    const double firstPictureCpuMs = processCpuMs() - openCpu;
    const long rssAfter = bench::currentRssKiB();
    if (!failures.isEmpty() || window.fileCount() != 1) {
        std::fprintf(stderr, "bench_review: %s\n", qPrintable(failures.join(u'\n')));
        return 1;
    }
    const double heldPerRow = double(window.file(0).memoryBytes()) / double(rows);
    const double rssPerRow = double(rssAfter - rssBefore) * 1024.0 / double(rows);

    // Zoom steps around the middle, then pans, each with a repaint of every chart shown.
    review::TimeSpan& span = window.timeSpan();
    const QList<review::RunChart*> charts = window.charts();
    const auto repaint = [&] {
        for (review::RunChart* chart : charts) {
            QPainter painter(&canvas);
            chart->render(&painter);
        }
    };
    constexpr int Steps = 60;
    const double middle = (span.wholeFirst() + span.wholeEnd()) / 2;
    const auto zoomMs = millisecondsPer(Steps, [&](int i) {
        span.zoomAround(middle, i < Steps / 2 ? 0.8 : 1.25);
        repaint();
    });
    span.show(span.wholeFirst(), span.wholeFirst() + (span.wholeEnd() - span.wholeFirst()) / 4);
    const auto panMs = millisecondsPer(Steps, [&](int) {
        span.panBy((span.to() - span.from()) / 50);
        repaint();
    });
    span.showWhole();
    const auto wholeMs = millisecondsPer(10, [&](int) { repaint(); });
    QElapsedTimer figures;
    figures.start();
    span.show(span.wholeFirst(), (span.wholeFirst() + span.wholeEnd()) / 2);
    const station::RunFigures half = window.figuresInView(0);
    const double figuresMs = double(figures.nsecsElapsed()) / 1e6;

    bench::printTable(
        QStringLiteral("Review of a data file: %1 rows of all 16 values, %2 rows a second, %3 MB "
                       "(read from the page cache), window 1280 x 900, %4 charts; times are wall "
                       "clock, with the process's CPU time beside them")
            .arg(rows)
            .arg(perSecond)
            .arg(bench::fixed(double(fileBytes) / 1e6, 1))
            .arg(charts.size()),
        {QStringLiteral("figure"), QStringLiteral("value"), QStringLiteral("target")},
        {{QStringLiteral("open: read, index and figures (ms)"), bench::fixed(readMs, 0), QString()},
         {QStringLiteral("open to the first picture (ms)"),
          bench::fixed(firstPictureMs, 0) + QStringLiteral(" (CPU ") +
              bench::fixed(firstPictureCpuMs, 0) + u')',
          QStringLiteral("< 1000")},
         {QStringLiteral("bytes held per row (rows, index, times)"), bench::fixed(heldPerRow, 1),
          QStringLiteral("<= 64")},
         {QStringLiteral("RSS growth per row (bytes)"), bench::fixed(rssPerRow, 1),
          QStringLiteral("<= 64")},
         {QStringLiteral("zoom step and repaint of every chart (ms)"), wallAndCpu(zoomMs),
          QStringLiteral("< 16.7 (60 frames a second)")},
         {QStringLiteral("pan step and repaint of every chart (ms)"), wallAndCpu(panMs),
          QStringLiteral("< 16.7")},
         {QStringLiteral("repaint of the whole run, every chart (ms)"), wallAndCpu(wholeMs),
          QString()},
         {QStringLiteral("figures of half the run, once the span rests (ms)"),
          bench::fixed(figuresMs, 0), QString()},
         {QStringLiteral("rows in those figures"), QString::number(half.count), QString()}});
    return 0;
}
